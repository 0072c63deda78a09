#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "diagnosis/checklist.h"
#include "platform/access/access_posix.h"

// The facts of the checklist on Linux: sysfs for the adapters, udev's rule folders, the kernel's
// module tree, /proc for the processes, and the node's permissions. Tests give made-up trees.
namespace diagnosis {

// Where the diagnosis looks, and as whom.
struct DiagnoseSystem {
    std::filesystem::path SysfsRoot = "/sys";
    std::filesystem::path ProcRoot = "/proc";
    std::filesystem::path DevRoot = "/dev";
    // udev rule folders, the one whose file wins a name first.
    std::vector<std::filesystem::path> RuleFolders;
    std::filesystem::path ModulesRoot = "/lib/modules";
    std::string KernelRelease;  // as uname -r says it

    // The user, the groups and the process the diagnosis runs as (its own process is left out
    // of a port's holders).
    platform::ProcessAccount Account;
    // Name of a group; empty when unknown.
    std::function<std::string(platform::AccountId)> GroupName;
};

// This machine and this process.
DiagnoseSystem RealDiagnoseSystem();

// Every USB serial adapter in sysfs: interfaces bound to a USB serial driver, and interfaces of
// a known serial chip whatever holds them (no driver, or a program through usbfs).
std::vector<UsbSerialAdapter> FindUsbSerialAdapters(const DiagnoseSystem& system);

// The adapter-port check with the causes this system shows.
Check AdapterPortCheck(const std::vector<UsbSerialAdapter>& adapters, const DiagnoseSystem& system);

AccessFacts ReadAccess(const std::string& node, const DiagnoseSystem& system);

HolderScan ScanHolders(const std::string& node, const DiagnoseSystem& system);

// Checks 1 to 5 on this system, with the device check left as not tried.
Checklist DiagnoseMachine(const DiagnoseSystem& system, const PortsOutcome& ports);

}  // namespace diagnosis

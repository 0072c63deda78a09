#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Why no device is reached: a checklist of what stands between the program and a serial
// device on this machine (adapters, drivers, services that take the port, permissions, other
// programs holding it). Everything here only reads; nothing changes the system.
namespace platform {

// ---------------------------------------------------------------------------------------------
// The checklist

enum class Verdict { Pass, Fail, Info, Skipped };

// What a failing check stops, in the terms of the reading's own failures.
enum class FailureKind {
    None,        // the check did not fail
    NoPort,      // there is no port to open
    CannotOpen,  // the port exists but cannot be opened
    NoAnswer,    // the port opens but no device answers as it should
};

struct Check {
    std::string Id;  // stable name for scripts: "adapters", "adapter-port", ...
    Verdict Result = Verdict::Skipped;
    std::string Text;    // one line saying what was seen
    std::string Remedy;  // failing checks only: the one thing to do (commands on their own lines)
    FailureKind Kind = FailureKind::None;
};

// A check with its verdict and line; remedy and kind for failing checks.
Check MakeCheck(const char* id, Verdict verdict, std::string text, std::string remedy = {},
                FailureKind kind = FailureKind::None);

struct Checklist {
    std::vector<Check> Checks;
    // The kind of the first failing check, None when nothing failed.
    FailureKind FirstFailure() const;
};

// Ids of the six checks, in their order.
inline constexpr const char* kCheckAdapters = "adapters";
inline constexpr const char* kCheckAdapterPort = "adapter-port";
inline constexpr const char* kCheckPorts = "ports";
inline constexpr const char* kCheckAccess = "access";
inline constexpr const char* kCheckHolders = "holders";
inline constexpr const char* kCheckDevice = "device";

// One line per check: "[pass] adapters: ...", each remedy line below it, indented.
std::string RenderText(const Checklist& checklist);
// One JSON object: {"checks": [{"id", "verdict", "text", "remedy"}...], "exitStatus": n}.
// The exit status is the caller's, from FirstFailure().
std::string RenderJson(const Checklist& checklist, int exitStatus);

// ---------------------------------------------------------------------------------------------
// Where the diagnosis looks, and as whom

// A user or group id, as the system numbers them.
using AccountId = std::uint32_t;

struct DiagnoseSystem {
    std::filesystem::path SysfsRoot = "/sys";
    std::filesystem::path ProcRoot = "/proc";
    std::filesystem::path DevRoot = "/dev";
    // udev rule folders, the one whose file wins a name first.
    std::vector<std::filesystem::path> RuleFolders;
    std::filesystem::path ModulesRoot = "/lib/modules";
    std::string KernelRelease;  // as uname -r says it

    AccountId Uid = 0;
    std::string UserName;
    std::vector<AccountId> ProcessGroups;   // the groups this process runs with
    std::vector<AccountId> DatabaseGroups;  // the groups the user database gives the user now
    // Name of a group; empty when unknown.
    std::function<std::string(AccountId)> GroupName;
    long SelfPid = 0;  // left out of the holders: the diagnosis's own process
};

// This machine and this process.
DiagnoseSystem RealDiagnoseSystem();

// ---------------------------------------------------------------------------------------------
// Checks 1 and 2: USB serial adapters

struct UsbSerialAdapter {
    std::string Name;     // the USB interface, "1-1.2:1.0"
    std::string UsbId;    // "10c4:ea60"
    std::string Product;  // the device's product string, empty when it has none
    std::string Driver;   // the driver bound to the interface, empty when none
    std::string Tty;      // the tty attached, "ttyUSB0"; empty when none
    std::string Node;     // its device node under the /dev root; empty when no tty
    bool MakerAdapter = false;
};

// Every USB serial adapter in sysfs: interfaces bound to a USB serial driver, and interfaces of
// a known serial chip whatever holds them (no driver, or a program through usbfs).
std::vector<UsbSerialAdapter> FindUsbSerialAdapters(const DiagnoseSystem& system);

Check AdaptersCheck(const std::vector<UsbSerialAdapter>& adapters);
// Why an adapter has no port: a braille-display service taking it, or its driver missing for
// the running kernel.
Check AdapterPortCheck(const std::vector<UsbSerialAdapter>& adapters, const DiagnoseSystem& system);

// The one line added to "no serial port found" when an adapter without a port is present.
std::optional<std::string> NoPortHint(const std::vector<UsbSerialAdapter>& adapters);

// ---------------------------------------------------------------------------------------------
// Check 3: ports (the port search's outcome, given by the caller)

struct PortsOutcome {
    std::vector<std::string> Listed;  // "COM101 (/dev/ttyUSB0)" for each port the window lists
    std::string Chosen;               // the one it would choose, same form; empty: none
    std::string ChosenNode;           // its device node; empty: none
    int ChosenCom = 0;                // its COM number; 0: none
};

Check PortsCheck(const PortsOutcome& ports);

// ---------------------------------------------------------------------------------------------
// Check 4: access to a device node

struct AccessFacts {
    bool NodeFound = false;
    bool MayOpen = false;          // read and write for this user as the process runs now
    bool GrantedByAcl = false;     // through an access list entry (the seat's uaccess)
    std::string OwnerGroup;        // name, or the number when the name is unknown
    bool GroupMayOpen = false;     // the owner group has read and write
    bool InGroupNow = false;       // the process runs with the owner group
    bool InGroupDatabase = false;  // the user database puts the user in it
    bool RuleInstalled = false;    // our adapter rule is in a rule folder
};

AccessFacts ReadAccess(const std::string& node, const DiagnoseSystem& system);
Check AccessCheck(const std::string& node, const AccessFacts& facts);

// ---------------------------------------------------------------------------------------------
// Check 5: holders of a device node

struct Holder {
    long Pid = 0;
    std::string Name;  // the process's command name
};

struct HolderScan {
    std::vector<Holder> Holders;  // in pid order
    int Uninspectable = 0;        // processes whose open files could not be read
    bool ModemManagerRunning = false;
};

HolderScan ScanHolders(const std::string& node, const DiagnoseSystem& system);
Check HoldersCheck(const HolderScan& scan);

// "COM101 (/dev/ttyUSB0) is busy: held by minicom (pid 4711)", or without a holder seen,
// "... is busy: another program holds it open".
std::string BusyLine(const std::string& portName, const HolderScan& scan);

// ---------------------------------------------------------------------------------------------
// Check 6: one connection attempt (made by the caller)

enum class DeviceOutcome { NotTried, Accepted, Refused, NoAnswer, OpenFailed };

Check DeviceCheck(DeviceOutcome outcome, const std::string& portName);

// ---------------------------------------------------------------------------------------------
// The whole checklist

// Checks 1 to 5 on this system, with the device check left as not tried.
Checklist DiagnoseMachine(const DiagnoseSystem& system, const PortsOutcome& ports);
// Checks 1 to 5 on this machine, as far as its system lets us see them (on Windows: the ports
// of the serial-port key, whether the maker's adapter is among them, and whether the chosen
// port can be opened now).
Checklist DiagnoseThisMachine(const PortsOutcome& ports);
// BusyLine for a port of this machine, naming its holders where the system shows them.
std::string DescribeBusyPort(const std::string& portName, const std::optional<std::string>& node);
// NoPortHint for this machine.
std::optional<std::string> NoPortHintHere();

// Fills the device check of a checklist from DiagnoseMachine.
void SetDeviceOutcome(Checklist& checklist, DeviceOutcome outcome, const std::string& portName);

}  // namespace platform

#pragma once

#include <optional>
#include <string>
#include <vector>

// Why no device is reached: a checklist of what stands between the program and a serial
// device (adapters, drivers, services that take the port, permissions, other programs holding
// it), made from the facts each system lets us gather (machine.h). Everything only reads;
// nothing changes the system.
namespace diagnosis {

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

Check AdaptersCheck(const std::vector<UsbSerialAdapter>& adapters);

// The adapter the adapter-port check explains: the maker's adapter first, since the reading
// needs it, else the first one without a port; none when every adapter has its port.
const UsbSerialAdapter* PortlessAdapter(const std::vector<UsbSerialAdapter>& adapters);

// What keeps that adapter from its port, as far as the system shows it.
struct PortlessCause {
    std::string MissingDriver;  // the driver it lacks, when the running kernel has none; or empty
    std::string KernelRelease;  // the running kernel, as uname -r says it
    std::vector<std::string> BrlttyRules;  // the braille-display service's udev rules in force
    bool BrlttyRunning = false;            // the braille-display service runs
};

// Why an adapter has no port: its driver missing for the running kernel, a braille-display
// service taking it, or a program holding it; cause is looked at only when an adapter lacks its
// port.
Check AdapterPortCheck(const std::vector<UsbSerialAdapter>& adapters, const PortlessCause& cause);

// The one line added to "no serial port found" when an adapter without a port is present.
std::optional<std::string> NoPortHint(const std::vector<UsbSerialAdapter>& adapters);

// ---------------------------------------------------------------------------------------------
// Check 3: ports (the port search's outcome, given by the caller)

struct PortsOutcome {
    std::vector<std::string> Listed;  // "COM101 (/dev/ttyUSB0)" for each port the window lists
    std::string Chosen;               // the one it would choose, same form; empty: none
    std::string Missing;              // the port named that the machine does not have: "COM9"
    std::string ChosenNode;           // its device node; empty: none
    int ChosenCom = 0;                // its COM number; 0: none
};

// Only the maker's adapter is chosen by itself: another port is used when it is named.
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

Check HoldersCheck(const HolderScan& scan);

// "COM101 (/dev/ttyUSB0) is busy: held by minicom (pid 4711)", or without a holder seen,
// "... is busy: another program holds it open".
std::string BusyLine(const std::string& portName, const HolderScan& scan);

// ---------------------------------------------------------------------------------------------
// Check 6: one connection attempt (made by the caller)

enum class DeviceOutcome { NotTried, Accepted, Refused, NoAnswer, OpenFailed };

Check DeviceCheck(DeviceOutcome outcome, const std::string& portName);

// Fills the device check of a checklist.
void SetDeviceOutcome(Checklist& checklist, DeviceOutcome outcome, const std::string& portName);

}  // namespace diagnosis

/*
 * Turns facts gathered elsewhere into the diagnosis checklist and renders it. Each check function
 * maps one set of facts to a Check through MakeCheck, giving a verdict, a one-line text and, when
 * it fails, a remedy and a FailureKind. The caller collects the checks into a Checklist in order.
 * SetDeviceOutcome can later overwrite the device check in place. RenderText and RenderJson then
 * print the list, and FirstFailure takes the kind from the earliest failing check, so list order
 * decides the outcome.
 */
#include "diagnosis/checklist.h"

#include <sstream>

#include "platform/json/json.h"

namespace diagnosis {

using platform::JsonString;

namespace {

// Name of the service that probes new serial ports for modems.
constexpr const char* kModemManagerName = "ModemManager";
// The driver bound to an interface that a program claimed through the USB file system.
constexpr const char* kUsbfsDriver = "usbfs";

// Skipped breaks out to the shared return below, so Skipped and any value outside the four named
// ones both print as "skipped".
const char* VerdictWord(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass:
            return "pass";
        case Verdict::Fail:
            return "fail";
        case Verdict::Info:
            return "info";
        case Verdict::Skipped:
            break;
    }
    return "skipped";
}

// Joins holders with ", ": {minicom 4711, screen 900} gives "minicom (pid 4711), screen (pid
// 900)". An empty vector gives an empty string.
std::string HolderList(const std::vector<Holder>& holders) {
    std::string list;
    for (const Holder& holder : holders) {
        list +=
            (list.empty() ? "" : ", ") + holder.Name + " (pid " + std::to_string(holder.Pid) + ")";
    }
    return list;
}

// The port part depends on Tty but prints Node. Example: maker adapter 10c4:ea60, product
// "CP2102", at 1-1.2:1.0, driver cp210x, tty ttyUSB0, node /dev/ttyUSB0 gives: the maker's adapter
// 10c4:ea60 "CP2102" at 1-1.2:1.0, driver cp210x, port /dev/ttyUSB0.
std::string AdapterWords(const UsbSerialAdapter& adapter) {
    std::string words = adapter.MakerAdapter ? "the maker's adapter " : "";
    words += adapter.UsbId;
    if (!adapter.Product.empty()) {
        words += " \"" + adapter.Product + "\"";
    }
    words += " at " + adapter.Name + ", driver " +
             (adapter.Driver.empty() ? std::string("none") : adapter.Driver) + ", " +
             (adapter.Tty.empty() ? std::string("no port") : "port " + adapter.Node);
    return words;
}

}  // namespace

Check MakeCheck(const char* id, Verdict verdict, std::string text, std::string remedy,
                FailureKind kind) {
    return {id, verdict, std::move(text), std::move(remedy), kind};
}

// Only Fail counts; Info and Skipped checks are passed over, and the checks' order decides which
// failure wins.
FailureKind Checklist::FirstFailure() const {
    for (const Check& check : Checks) {
        if (check.Result == Verdict::Fail) {
            return check.Kind;
        }
    }
    return FailureKind::None;
}

// A remedy is split at its newlines so each command lands on its own line, indented four spaces.
// An empty remedy adds no lines, and a trailing newline adds no blank line.
std::string RenderText(const Checklist& checklist) {
    std::ostringstream out;
    for (const Check& check : checklist.Checks) {
        out << '[' << VerdictWord(check.Result) << "] " << check.Id << ": " << check.Text << '\n';
        std::istringstream remedy(check.Remedy);
        for (std::string line; std::getline(remedy, line);) {
            out << "    " << line << '\n';
        }
    }
    return out.str();
}

// An empty remedy is written as JSON null rather than an empty string. FailureKind is not written
// at all; the caller conveys it only through exitStatus.
std::string RenderJson(const Checklist& checklist, int exitStatus) {
    std::ostringstream out;
    out << "{\"checks\": [";
    for (size_t i = 0; i < checklist.Checks.size(); ++i) {
        const Check& check = checklist.Checks[i];
        out << (i > 0 ? ", " : "") << "{\"id\": " << JsonString(check.Id)
            << ", \"verdict\": " << JsonString(VerdictWord(check.Result))
            << ", \"text\": " << JsonString(check.Text)
            << ", \"remedy\": " << (check.Remedy.empty() ? "null" : JsonString(check.Remedy))
            << "}";
    }
    out << "], \"exitStatus\": " << exitStatus << "}\n";
    return out.str();
}

Check AdaptersCheck(const std::vector<UsbSerialAdapter>& adapters) {
    // Several adapters share one Pass line, joined with "; ".
    if (adapters.empty()) {
        // A built-in UART or a pseudo-terminal needs no adapter: nothing failed yet.
        return MakeCheck(kCheckAdapters, Verdict::Info, "no USB serial adapter is plugged in");
    }
    std::string text;
    for (const UsbSerialAdapter& adapter : adapters) {
        text += (text.empty() ? "" : "; ") + AdapterWords(adapter);
    }
    return MakeCheck(kCheckAdapters, Verdict::Pass, text);
}

// The first portless adapter is taken, and a later one replaces it only when it is the maker's and
// the current pick is not. For [A portless, B portless maker, C portless maker] the result is B: C
// cannot displace another maker's adapter.
const UsbSerialAdapter* PortlessAdapter(const std::vector<UsbSerialAdapter>& adapters) {
    const UsbSerialAdapter* portless = nullptr;
    for (const UsbSerialAdapter& adapter : adapters) {
        if (adapter.Tty.empty() &&
            (portless == nullptr || (adapter.MakerAdapter && !portless->MakerAdapter))) {
            portless = &adapter;
        }
    }
    return portless;
}

// Causes are tried in a fixed order: missing driver, then brltty, then a generic answer. Cause
// describes the system, not a particular adapter, so it is applied to whichever adapter
// PortlessAdapter picked.
Check AdapterPortCheck(const std::vector<UsbSerialAdapter>& adapters, const PortlessCause& cause) {
    if (adapters.empty()) {
        return MakeCheck(kCheckAdapterPort, Verdict::Skipped, "no adapter to check");
    }
    const UsbSerialAdapter* portless = PortlessAdapter(adapters);
    if (portless == nullptr) {
        return MakeCheck(kCheckAdapterPort, Verdict::Pass, "every adapter has its port");
    }
    const std::string who = (portless->MakerAdapter ? "the maker's adapter " : "the adapter ") +
                            portless->UsbId + " at " + portless->Name;

    // A missing driver is reported first, ahead of brltty. Without its module the kernel gives no
    // port whatever else is true.
    if (!cause.MissingDriver.empty()) {
        const std::string& release = cause.KernelRelease;
        return MakeCheck(kCheckAdapterPort, Verdict::Fail,
                         who + " has no port: its driver " + cause.MissingDriver +
                             " is missing for the running kernel " + release,
                         "install the modules of kernel " + release +
                             " (Debian: sudo apt install "
                             "linux-image-" +
                             release + "; Ubuntu: sudo apt install linux-modules-extra-" + release +
                             "), then plug the adapter in again",
                         FailureKind::NoPort);
    }

    // Either sign of brltty is enough. Seen reads "its udev rules are installed", "it is running",
    // or both joined by " and ".
    if (!cause.BrlttyRules.empty() || cause.BrlttyRunning) {
        std::string seen;
        if (!cause.BrlttyRules.empty()) {
            seen = "its udev rules are installed";
        }
        if (cause.BrlttyRunning) {
            seen += std::string(seen.empty() ? "" : " and ") + "it is running";
        }
        std::string remedy =
            "when no braille display is used: sudo apt remove brltty\n"
            "or keep it and mask it: sudo systemctl mask --now brltty.service "
            "brltty-udev.service\n";
        // Each rule in force gets its own command to shadow it with a /dev/null link of the same
        // name in /etc/udev/rules.d.
        for (const std::string& rule : cause.BrlttyRules) {
            remedy += "sudo ln -sf /dev/null /etc/udev/rules.d/" + rule + "\n";
        }
        remedy +=
            "sudo udevadm control --reload-rules\nthen unplug the adapter and plug it in again";
        return MakeCheck(
            kCheckAdapterPort, Verdict::Fail,
            who + " has no port: the braille display service brltty takes it (" + seen + ")",
            remedy, FailureKind::NoPort);
    }

    // A usbfs binding only adds a note to the text; the remedy stays the generic replug-and-dmesg
    // advice.
    const std::string holder =
        portless->Driver == kUsbfsDriver ? " (a program holds it through usbfs)" : "";
    return MakeCheck(kCheckAdapterPort, Verdict::Fail, who + " has no port" + holder,
                     "unplug the adapter, plug it in again, then read the kernel's last lines: "
                     "sudo dmesg | tail -n 20",
                     FailureKind::NoPort);
}

// Unlike PortlessAdapter, any portless adapter triggers the hint, not only the maker's.
std::optional<std::string> NoPortHint(const std::vector<UsbSerialAdapter>& adapters) {
    for (const UsbSerialAdapter& adapter : adapters) {
        if (adapter.Tty.empty()) {
            return "a USB serial adapter is present but has no port: run talvino-read --diagnose";
        }
    }
    return std::nullopt;
}

// Order matters: a named but absent port fails before the empty list is considered, and an empty
// list fails before the missing choice.
Check PortsCheck(const PortsOutcome& ports) {
    if (!ports.Missing.empty()) {
        return MakeCheck(kCheckPorts, Verdict::Fail,
                         "no port " + ports.Missing + " on this machine",
                         "name a port that --list-ports shows", FailureKind::NoPort);
    }
    if (ports.Listed.empty()) {
        return MakeCheck(kCheckPorts, Verdict::Fail, "no serial port found",
                         "plug the adapter in, or name the port with --port", FailureKind::NoPort);
    }
    std::string text;
    for (const std::string& port : ports.Listed) {
        text += (text.empty() ? "" : ", ") + port;
    }
    if (ports.Chosen.empty()) {
        return MakeCheck(kCheckPorts, Verdict::Fail,
                         text +
                             "; none is the maker's adapter, and no other port is used unless "
                             "named",
                         "plug the maker's adapter in, or name the port with --port",
                         FailureKind::NoPort);
    }
    return MakeCheck(kCheckPorts, Verdict::Pass, text + "; the reading would use " + ports.Chosen);
}

// The tests run from most to least basic: the node exists, the user may open it, the owner group
// has access, then group membership.
Check AccessCheck(const std::string& node, const AccessFacts& facts) {
    if (!facts.NodeFound) {
        return MakeCheck(kCheckAccess, Verdict::Fail, node + " does not exist",
                         "plug the adapter in again and run the diagnosis again",
                         FailureKind::NoPort);
    }
    if (facts.MayOpen) {
        return MakeCheck(kCheckAccess, Verdict::Pass,
                         "this user may open " + node +
                             (facts.GrantedByAcl ? " (granted to the session at the seat)" : ""));
    }
    const std::string rule = facts.RuleInstalled
                                 ? "the device rule 70-talvino-adapter.rules is installed"
                                 : "the device rule 70-talvino-adapter.rules is not installed";
    const std::string owner = node + " belongs to group " + facts.OwnerGroup;
    // When the owner group itself lacks read and write, joining the group would not help, so the
    // remedy is the device rule.
    if (!facts.GroupMayOpen) {
        return MakeCheck(kCheckAccess, Verdict::Fail,
                         "no permission: " + owner + ", which may not open it either; " + rule,
                         "install the package's device rule, then plug the adapter in again",
                         FailureKind::CannotOpen);
    }
    // The user database lists the user in the group but the process lacks it. The session began
    // before the change, so logging in again is the remedy.
    if (facts.InGroupDatabase && !facts.InGroupNow) {
        return MakeCheck(
            kCheckAccess, Verdict::Fail,
            "no permission: " + owner +
                "; the user was added to it after logging in, so this session lacks it",
            "log out and log in again (or reboot)", FailureKind::CannotOpen);
    }
    return MakeCheck(
        kCheckAccess, Verdict::Fail,
        "no permission: " + owner + ", and the user is not in it; " + rule,
        "sudo usermod -aG " + facts.OwnerGroup + " $USER   (then log out and log in again)",
        FailureKind::CannotOpen);
}

// The ModemManager note is added only to the Info and Pass texts; a failing check names the
// holders instead.
Check HoldersCheck(const HolderScan& scan) {
    const std::string modemManager =
        scan.ModemManagerRunning ? "; ModemManager is running" : "; ModemManager is not running";
    if (!scan.Holders.empty()) {
        std::string remedy;
        bool modemManagerHolds = false;
        for (const Holder& holder : scan.Holders) {
            // The match is exact on the command name, and one ModemManager holder among others is
            // enough to choose the ModemManager remedy.
            modemManagerHolds = modemManagerHolds || holder.Name == kModemManagerName;
        }
        if (modemManagerHolds) {
            remedy =
                "install the package's device rule (it keeps ModemManager off the maker's "
                "adapter), or stop it: sudo systemctl stop ModemManager";
        } else {
            remedy = "close " + HolderList(scan.Holders) + " and try again";
        }
        return MakeCheck(kCheckHolders, Verdict::Fail, "held open by " + HolderList(scan.Holders),
                         remedy, FailureKind::CannotOpen);
    }
    if (scan.Uninspectable > 0) {
        // Their open files are not ours to read: say so rather than guess they hold nothing.
        return MakeCheck(
            kCheckHolders, Verdict::Info,
            "no process of this user holds it; " + std::to_string(scan.Uninspectable) +
                " process(es) of other users could not be inspected (run as root to see "
                "them)" +
                modemManager);
    }
    return MakeCheck(kCheckHolders, Verdict::Pass, "no process holds it" + modemManager);
}

// Holders.empty() here means the port was busy but the scan found no process. The wording then
// avoids naming one.
std::string BusyLine(const std::string& portName, const HolderScan& scan) {
    if (scan.Holders.empty()) {
        return portName + " is busy: another program holds it open";
    }
    return portName + " is busy: held by " + HolderList(scan.Holders);
}

// NotTried, and any value not listed, falls through to Skipped.
Check DeviceCheck(DeviceOutcome outcome, const std::string& portName) {
    switch (outcome) {
        case DeviceOutcome::Accepted:
            return MakeCheck(kCheckDevice, Verdict::Pass, "a device on " + portName + " accepted");
        case DeviceOutcome::Refused:
            return MakeCheck(kCheckDevice, Verdict::Fail, "a device on " + portName + " refused",
                             "switch the device off and on again, then try again",
                             FailureKind::NoAnswer);
        case DeviceOutcome::NoAnswer:
            return MakeCheck(kCheckDevice, Verdict::Fail, "nothing answered on " + portName,
                             "switch the device on and check that it is on this port",
                             FailureKind::NoAnswer);
        case DeviceOutcome::OpenFailed:
            return MakeCheck(kCheckDevice, Verdict::Fail, portName + " could not be opened",
                             "see the access and holders checks above", FailureKind::CannotOpen);
        case DeviceOutcome::NotTried:
            break;
    }
    return MakeCheck(kCheckDevice, Verdict::Skipped, "no connection attempted");
}

// Every check whose id equals "device" is replaced. When none is present the list stays unchanged,
// because nothing is appended.
void SetDeviceOutcome(Checklist& checklist, DeviceOutcome outcome, const std::string& portName) {
    for (Check& check : checklist.Checks) {
        if (check.Id == kCheckDevice) {
            check = DeviceCheck(outcome, portName);
        }
    }
}

}  // namespace diagnosis

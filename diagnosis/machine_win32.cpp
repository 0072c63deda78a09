#include <string>

#include "diagnosis/machine.h"
#include "platform/portmap/port_map.h"
#include "platform/portname/port_name.h"
#include "platform/serial/serial_port.h"

// What Windows lets a program see of the question: the ports of the serial-port key, the
// driver behind each, and whether a port can be opened now. USB devices without a port, the
// owners of a port and the programs holding one are not shown to a standard program.
namespace diagnosis {
namespace {

constexpr const char* kMakerDriver = "Silabser";  // driver of the maker's USB serial adapter

Check MakerAdapterCheck(const std::vector<platform::PortInfo>& ports) {
    std::string makers;
    for (const platform::PortInfo& port : ports) {
        if (port.driver == kMakerDriver) {
            makers += (makers.empty() ? "" : ", ") + port.data;
        }
    }
    if (!makers.empty()) {
        return MakeCheck(kCheckAdapters, Verdict::Pass, "the maker's adapter is " + makers);
    }
    const char* remedy =
        "plug the maker's adapter in; when it is plugged in and still not listed, install its "
        "driver (the adapter's port appears once its driver runs)";
    if (ports.empty()) {
        return MakeCheck(kCheckAdapters, Verdict::Fail, "no serial port at all", remedy,
                         FailureKind::NoPort);
    }
    return MakeCheck(kCheckAdapters, Verdict::Info,
                     "the maker's adapter is not among the ports: its driver may be missing",
                     remedy);
}

// Access and holders as one open tells them: the system refuses a port held by another program
// with "access denied", and names no holder.
void OpenChecks(const PortsOutcome& ports, Checklist& checklist) {
    if (ports.ChosenCom == 0) {
        checklist.Checks.push_back(MakeCheck(kCheckAccess, Verdict::Skipped, "no port chosen"));
        checklist.Checks.push_back(MakeCheck(kCheckHolders, Verdict::Skipped, "no port chosen"));
        return;
    }
    const platform::OpenResult opened =
        platform::RealSerialBackend().Open(platform::ComPath(ports.ChosenCom));
    if (opened.port) {
        checklist.Checks.push_back(
            MakeCheck(kCheckAccess, Verdict::Pass, "this user may open " + ports.Chosen));
        checklist.Checks.push_back(MakeCheck(kCheckHolders, Verdict::Pass, "no program holds it"));
        return;
    }
    if (opened.error == platform::kErrorFileNotFound) {
        checklist.Checks.push_back(
            MakeCheck(kCheckAccess, Verdict::Fail,
                      "no port " + platform::ComName(ports.ChosenCom) + ": it is not there",
                      "name a port that --list-ports shows", FailureKind::NoPort));
        checklist.Checks.push_back(MakeCheck(kCheckHolders, Verdict::Skipped, "no port to hold"));
        return;
    }
    if (opened.error == platform::kErrorAccessDenied ||
        opened.error == platform::kErrorSharingViolation) {
        checklist.Checks.push_back(MakeCheck(kCheckAccess, Verdict::Info,
                                             "a standard user may open any COM port; this one is "
                                             "refused because it is in use"));
        checklist.Checks.push_back(
            MakeCheck(kCheckHolders, Verdict::Fail,
                      BusyLine(ports.Chosen, {}) + " (the system does not say which)",
                      "close the program that uses the port (a terminal program, a second copy of "
                      "this one), then try again",
                      FailureKind::CannotOpen));
        return;
    }
    checklist.Checks.push_back(MakeCheck(
        kCheckAccess, Verdict::Fail,
        ports.Chosen + " cannot be opened (system error " + std::to_string(opened.error) + ")",
        "unplug the adapter and plug it in again, then try again", FailureKind::CannotOpen));
    checklist.Checks.push_back(MakeCheck(kCheckHolders, Verdict::Skipped, "the port did not open"));
}

}  // namespace

Checklist DiagnoseThisMachine(const PortsOutcome& ports) {
    Checklist checklist;
    checklist.Checks.push_back(MakerAdapterCheck(platform::RealPortMap().Scan()));
    checklist.Checks.push_back(MakeCheck(kCheckAdapterPort, Verdict::Skipped,
                                         "the system shows no USB adapter that lacks its port"));
    checklist.Checks.push_back(PortsCheck(ports));
    OpenChecks(ports, checklist);
    checklist.Checks.push_back(DeviceCheck(DeviceOutcome::NotTried, ports.Chosen));
    return checklist;
}

std::string DescribeBusyPort(const std::string& portName, const std::optional<std::string>&) {
    return BusyLine(portName, {});
}

std::optional<std::string> NoPortHintHere() {
    return std::nullopt;
}

}  // namespace diagnosis

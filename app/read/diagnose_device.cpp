#include <memory>

#include "app/read/read_device.h"
#include "link/Com_w38_v1_2.h"

namespace read_tool {

namespace {

// One connection attempt, as a reading begins; nothing else is sent, and whatever the device
// said, the port is let go at once.
diagnosis::DeviceOutcome TryConnection(platform::SerialBackend& serial, int32_t comNumber,
                                       ReadEnvironment& env) {
    CW38 link(LinkPlatform{serial, env.Clock, {}});
    link.SetPortNumber(comNumber);
    LinkResult connected = link.Connect(kConnectTimeoutSeconds);
    // A port that opened but refused part of its line settings stays open, and the window's
    // next tick goes on with it as it is: so does the diagnosis, once.
    if (connected != 0 && connected < ErrNotConnected && link.PortHandle &&
        link.LastOpenError() == platform::kErrorSuccess) {
        connected = link.Connect(kConnectTimeoutSeconds);
    }
    diagnosis::DeviceOutcome outcome = diagnosis::DeviceOutcome::NoAnswer;
    if (link.LastOpenError() != platform::kErrorSuccess) {
        outcome = diagnosis::DeviceOutcome::OpenFailed;
    } else if (connected == 0 && link.Connected != 0) {
        outcome = diagnosis::DeviceOutcome::Accepted;
        link.Disconnect();  // a device that accepted is told the connection ends
    } else if (link.LastConnectReply() == CW38::RepRefused) {
        outcome = diagnosis::DeviceOutcome::Refused;
    }
    LetGo(link);
    return outcome;
}

int ExitStatusOf(diagnosis::FailureKind kind) {
    switch (kind) {
        case diagnosis::FailureKind::None:
            break;
        case diagnosis::FailureKind::NoPort:
            return kExitNoPort;
        case diagnosis::FailureKind::CannotOpen:
            return kExitPortUnavailable;
        case diagnosis::FailureKind::NoAnswer:
            return kExitNoAnswer;
    }
    return kExitRead;
}

}  // namespace

int DiagnoseDevice(const ReadOptions& options, ReadEnvironment& env) {
    PortChoice choice(options, env.Ports);
    // The window's list, in its order, with the node behind each port.
    diagnosis::PortsOutcome ports;
    ports.Listed = PortNames(choice.Map().Scan());
    if (choice.ComNumber != 0 && choice.Node) {
        ports.Chosen = PortName(choice.ComNumber, choice.Node);
        ports.ChosenNode = *choice.Node;
        ports.ChosenCom = choice.ComNumber;
    } else if (choice.ComNumber != 0) {
        ports.Missing = choice.Port;
    }
    diagnosis::Checklist checklist = env.DiagnoseMachine(ports);
    if (ports.ChosenCom != 0) {
        const std::unique_ptr<platform::SerialBackend> serial = env.SerialOver(choice.Map());
        diagnosis::SetDeviceOutcome(checklist, TryConnection(*serial, ports.ChosenCom, env),
                                    ports.Chosen);
    }

    const int status = ExitStatusOf(checklist.FirstFailure());
    env.Out << (options.Json ? diagnosis::RenderJson(checklist, status)
                             : diagnosis::RenderText(checklist));
    env.Out.flush();
    return status;
}

}  // namespace read_tool

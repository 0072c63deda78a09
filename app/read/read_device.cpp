#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/read/ReadDevice.h"
#include "app/read/ReadOutput.h"
#include "app/read/TracingSerial.h"
#include "link/Com_w38_v1_2.h"
#include "link/LinkResultText.h"
#include "platform/files/Files.h"
#include "platform/registry/PortMapRegistry.h"
#include "platform/serial/ForwardingSerial.h"
#include "reading/PortSearch.h"
#include "reading/ReadingSequence.h"
#include "reading/SettingsFile.h"
#include "reading/WindowlessReading.h"

namespace read_tool {
namespace {

constexpr const char* kProgram = "talvino-read";
constexpr const char* kPlainDriver = "Serial";  // driver shown for a port given by its path

// The machine's ports plus one device given by its path, under the COM number its node already
// has in the map, or else the first free one.
class OverlayPortMap : public platform::PortMap {
  public:
    OverlayPortMap(platform::PortMap& inner, std::string deviceNode)
        : inner_(inner), deviceNode_(std::move(deviceNode)) {}

    std::vector<platform::PortInfo> Scan() override {
        std::vector<platform::PortInfo> ports = inner_.Scan();
        for (const platform::PortInfo& port : ports) {
            if (port.deviceNode == deviceNode_) {
                comNumber_ = port.comNumber;
                return ports;
            }
        }
        // Scan() gives ascending numbers: the first gap is the first free number.
        int free = 1;
        for (const platform::PortInfo& port : ports) {
            if (port.comNumber == free) {
                ++free;
            }
        }
        comNumber_ = free;
        platform::PortInfo added;
        added.comNumber = free;
        added.data = kPortPrefix + std::to_string(free);
        added.valueName = "\\Device\\" + std::string(kPlainDriver) + "Path" + std::to_string(free);
        added.deviceNode = deviceNode_;
        added.driver = kPlainDriver;
        added.fromUserMap = true;
        auto at = ports.begin();
        while (at != ports.end() && at->comNumber < free) {
            ++at;
        }
        ports.insert(at, added);
        return ports;
    }

    // The number the device has in the last scan.
    int ComNumber() const { return comNumber_; }

  private:
    platform::PortMap& inner_;
    std::string deviceNode_;
    int comNumber_ = 0;
};

// Notes the last byte the device sent.
class ReplyRecorder : public platform::ForwardingSerialPort {
  public:
    ReplyRecorder(std::unique_ptr<platform::SerialPort> inner, std::optional<uint8_t>& last)
        : ForwardingSerialPort(std::move(inner)), last_(last) {}
    platform::WinError Read(uint8_t* buffer, size_t count, size_t& received) override {
        const platform::WinError error = ForwardingSerialPort::Read(buffer, count, received);
        if (received > 0) {
            last_ = buffer[received - 1];
        }
        return error;
    }

  private:
    std::optional<uint8_t>& last_;
};

// Remembers how the last open went, so that a connection attempt that never reached the device
// can be told from a silent device, and the last byte the device sent, so that a device that
// refused the connection can be told from one that said nothing.
class OpenRecorder : public platform::ForwardingSerialBackend {
  public:
    explicit OpenRecorder(platform::SerialBackend& inner) : ForwardingSerialBackend(inner) {}
    platform::OpenResult Open(const std::string& path) override {
        platform::OpenResult opened = ForwardingSerialBackend::Open(path);
        LastError = opened.port ? platform::kErrorSuccess : opened.error;
        return opened;
    }
    void Forget() {
        LastError = platform::kErrorSuccess;
        LastReply.reset();
    }
    platform::WinError LastError = platform::kErrorSuccess;
    std::optional<uint8_t> LastReply;

  protected:
    std::unique_ptr<platform::SerialPort> Wrap(
        std::unique_ptr<platform::SerialPort> port) override {
        return std::make_unique<ReplyRecorder>(std::move(port), LastReply);
    }
};

// The reading sequence's window, on a terminal: the lines go to standard output (unless the
// result is wanted as JSON), error boxes to standard error, no sound, and the two messages
// queued for the driver to hand back right after the tick.
class TerminalView : public ReadingView {
  public:
    TerminalView(std::ostream& out, std::ostream& err, LanguageIndex language, bool printLines)
        : out_(out), err_(err), language_(language), printLines_(printLines) {}

    void AppendLine(const std::string& line) override {
        if (printLines_) {
            out_ << line << '\n' << std::flush;
        }
    }
    void SetButtonEnabled(ReadingButton, bool) override {}
    void SetTimerInterval(uint32_t) override {}
    void SetTimerEnabled(bool enabled) override { TimerEnabled = enabled; }
    void PostReadFailed(uint32_t reason) override { Posted.Post(WM_READ_FAILED, reason); }
    void PostReadDone() override { Posted.Post(WM_READ_DONE, 0); }
    void Beep(uint32_t) override {}
    void ShowError(const std::string& text) override {
        ErrorText = OneLine(text);
        err_ << kProgram << ": " << ErrorText << '\n' << std::flush;
    }
    LanguageIndex Language() const override { return language_; }

    PostedMessages Posted;
    bool TimerEnabled = false;
    std::string ErrorText;

  private:
    std::ostream& out_;
    std::ostream& err_;
    LanguageIndex language_;
    bool printLines_;
};

Ending Fail(int status, const char* outcome, std::string reason) {
    return {status, outcome, std::move(reason)};
}

// Why a port that exists could not be opened, in words a technician can act on.
Ending OpenFailure(platform::WinError error, const std::string& port,
                   const std::optional<std::string>& node, ReadEnvironment& env) {
    if (error == platform::kErrorFileNotFound) {
        return Fail(kExitNoPort, "no-port", "no port " + port + ": it is not there (any more)");
    }
    if (error == platform::kErrorAccessDenied) {
        if (platform::ExplainRefusedOpen(node) == platform::OpenRefusal::NoPermission) {
            const std::string advice = platform::NoPermissionAdvice();
            return Fail(kExitPortUnavailable, "port-unavailable",
                        "no permission to open " + port + (advice.empty() ? "" : "; " + advice));
        }
        return Fail(kExitPortUnavailable, "port-unavailable", env.DescribeBusyPort(port, node));
    }
    if (error == platform::kErrorInvalidParameter) {
        return Fail(kExitPortUnavailable, "port-unavailable", port + " is not a serial port");
    }
    return Fail(kExitPortUnavailable, "port-unavailable",
                "cannot open " + port + " (system error " + std::to_string(error) + ")");
}

// The language of the settings file: English only when it holds 1, as the window takes it.
LanguageIndex SettingsLanguage(const std::string& path) {
    if (path.empty() || !platform::FileExists(path)) {
        return kFrench;
    }
    try {
        return settings::ReadLanguage(path) == static_cast<int32_t>(kEnglish) ? kEnglish : kFrench;
    } catch (const std::exception&) {
        return kFrench;  // an unreadable file is a missing one: the window would start in French
    }
}

// The port a job works on: the one the options name, else the search's choice (the maker's
// adapter first), over the machine's ports plus a device given by its path.
class PortChoice {
  public:
    PortChoice(const ReadOptions& options, platform::PortMap& machine) {
        if (!options.PortPath.empty()) {
            overlay_.emplace(machine, options.PortPath);
        }
        map_ = overlay_ ? static_cast<platform::PortMap*>(&*overlay_) : &machine;
        registry_ = std::make_unique<platform::PortMapRegistry>(*map_);
        search_ = std::make_unique<PortSearch>(*registry_);
        if (overlay_) {
            overlay_->Scan();
            ComNumber = overlay_->ComNumber();
        } else if (options.PortNumber) {
            ComNumber = *options.PortNumber;
        } else {
            // As the window does at its start: one search, the maker's adapter first.
            search_->PortChanged();
            ComNumber = search_->HasPort() ? search_->GetPortNumber() : 0;
        }
        if (ComNumber != 0) {
            Node = map_->DeviceNodeFor(ComNumber);
            Port = kPortPrefix + std::to_string(ComNumber);
        }
    }

    platform::PortMap& Map() { return *map_; }
    PortSearch& Search() { return *search_; }

    int32_t ComNumber = 0;            // 0: no port
    std::string Port;                 // "COM7"; empty: no port
    std::optional<std::string> Node;  // none: the map does not know the port

  private:
    std::optional<OverlayPortMap> overlay_;
    platform::PortMap* map_ = nullptr;
    std::unique_ptr<platform::PortMapRegistry> registry_;
    std::unique_ptr<PortSearch> search_;
};

Ending NoPortEnding(const PortChoice& choice, ReadEnvironment& env) {
    if (choice.ComNumber != 0) {
        return Fail(kExitNoPort, "no-port",
                    "no port " + choice.Port + " on this machine (see --list-ports)");
    }
    std::string reason = "no serial port found (see --list-ports)";
    if (const std::optional<std::string> hint = env.NoPortHint()) {
        reason += "; " + *hint;
    }
    return Fail(kExitNoPort, "no-port", reason);
}

}  // namespace

int ReadDevice(const ReadOptions& options, ReadEnvironment& env) {
    const LanguageIndex language =
        options.Language ? *options.Language : SettingsLanguage(env.SettingsPath);

    PortChoice choice(options, env.Ports);
    const std::unique_ptr<platform::SerialBackend> serial = env.SerialOver(choice.Map());
    std::optional<TracingSerialBackend> tracing;
    if (options.Trace) {
        tracing.emplace(*serial, env.Err);
    }
    OpenRecorder opens(tracing ? static_cast<platform::SerialBackend&>(*tracing) : *serial);
    CW38 link(LinkPlatform{opens, env.Clock, {}});

    TerminalView view(env.Out, env.Err, language, !options.Json);
    ReadingSequence sequence(link, choice.Search(), view);

    Ending ending;
    if (choice.ComNumber == 0 || !choice.Node) {
        ending = NoPortEnding(choice, env);
    } else {
        const std::string portName = PortName(choice.ComNumber, choice.Node);
        link.SetPortNumber(choice.ComNumber);
        sequence.Start();
        const uint32_t started = env.Clock.GetTickCount();
        while (sequence.Result().Outcome == ReadingOutcome::Running) {
            opens.Forget();
            if (view.TimerEnabled) {
                TickThenDeliver(sequence, view.Posted);
            }
            if (sequence.Result().Outcome != ReadingOutcome::Running) {
                break;
            }
            if (opens.LastError != platform::kErrorSuccess) {
                ending = OpenFailure(opens.LastError, portName, choice.Node, env);
                break;
            }
            // The window tries to connect for ever; a script needs an end. No attempt starts
            // after the time-out, but one under way runs to its end.
            if (sequence.ReadStep == kStepConnect &&
                env.Clock.GetTickCount() - started >= options.TimeoutMs) {
                if (opens.LastReply == CW38::RepRefused) {
                    ending = Fail(kExitNoAnswer, "refused",
                                  "the device on " + portName + " refused the connection");
                    break;
                }
                std::ostringstream reason;
                reason << "no answer from a device on " << portName << " within "
                       << options.TimeoutMs / static_cast<double>(kMsPerSecond) << " s";
                ending = Fail(kExitNoAnswer, "no-answer", reason.str());
                break;
            }
            if (!view.TimerEnabled && view.Posted.Empty()) {
                ending = Fail(kExitUnexpected, "unexpected", "the reading stopped without an end");
                break;
            }
        }
        const ReadingResult& result = sequence.Result();
        if (result.Outcome == ReadingOutcome::Failed) {
            const std::string box = view.ErrorText.empty() ? "the reading failed" : view.ErrorText;
            ending = result.FailureReason == kReasonWrongDevice
                         ? Fail(kExitWrongDevice, "wrong-device", box)
                         : Fail(kExitTransferError, "transfer-error",
                                box + " (link result " + LinkResultText(result.LinkFailure) + ")");
        }
    }

    // A device that left an end of the connection unanswered is not asked again (the link would
    // try twice more, 2.7 s each, as the window closes): the port is let go at once.
    link.Connected = 0;
    link.ClosePort();

    // The engine already wrote the error box of a failed reading; the rest is ours to say.
    const bool said = sequence.Result().Outcome == ReadingOutcome::Failed;
    if (ending.Status != kExitRead && !said) {
        env.Err << kProgram << ": " << ending.Reason << '\n';
    }
    if (options.Json) {
        env.Out << JsonResult(ending, choice.Port, choice.Node, link.LastTypeCode(),
                              sequence.Result());
    }
    env.Out.flush();
    env.Err.flush();
    return ending.Status;
}

int DiagnoseDevice(const ReadOptions& options, ReadEnvironment& env) {
    PortChoice choice(options, env.Ports);
    // The window's list, in its order, with the node behind each port.
    platform::PortsOutcome ports;
    choice.Search().PortChanged();
    for (const platform::PortInfo& port : choice.Map().Scan()) {
        ports.Listed.push_back(PortName(port.comNumber, port.deviceNode));
    }
    if (choice.ComNumber != 0 && choice.Node) {
        ports.Chosen = PortName(choice.ComNumber, choice.Node);
        ports.ChosenNode = *choice.Node;
        ports.ChosenCom = choice.ComNumber;
    }
    platform::Checklist checklist = env.DiagnoseMachine(ports);

    // Last, one connection attempt, as a reading begins; nothing else is sent.
    if (ports.ChosenCom != 0) {
        const std::unique_ptr<platform::SerialBackend> serial = env.SerialOver(choice.Map());
        OpenRecorder opens(*serial);
        CW38 link(LinkPlatform{opens, env.Clock, {}});
        link.SetPortNumber(ports.ChosenCom);
        LinkResult connected = link.Connect(kConnectTimeoutSeconds);
        // A port that opened but refused part of its line settings stays open, and the window's
        // next tick goes on with it as it is: so does the diagnosis, once.
        if (connected != 0 && connected < ErrNotConnected && link.PortHandle &&
            opens.LastError == platform::kErrorSuccess) {
            connected = link.Connect(kConnectTimeoutSeconds);
        }
        platform::DeviceOutcome outcome = platform::DeviceOutcome::NoAnswer;
        if (opens.LastError != platform::kErrorSuccess) {
            outcome = platform::DeviceOutcome::OpenFailed;
        } else if (connected == 0 && link.Connected != 0) {
            outcome = platform::DeviceOutcome::Accepted;
            link.Disconnect();  // a device that accepted is told the connection ends
        } else if (opens.LastReply == CW38::RepRefused) {
            outcome = platform::DeviceOutcome::Refused;
        }
        // Whatever the device said, the port is let go now: no further exchange.
        link.Connected = 0;
        link.ClosePort();
        platform::SetDeviceOutcome(checklist, outcome, ports.Chosen);
    }

    int status = kExitRead;
    switch (checklist.FirstFailure()) {
        case platform::FailureKind::None:
            break;
        case platform::FailureKind::NoPort:
            status = kExitNoPort;
            break;
        case platform::FailureKind::CannotOpen:
            status = kExitPortUnavailable;
            break;
        case platform::FailureKind::NoAnswer:
            status = kExitNoAnswer;
            break;
    }
    env.Out << (options.Json ? platform::RenderJson(checklist, status)
                             : platform::RenderText(checklist));
    env.Out.flush();
    return status;
}

}  // namespace read_tool

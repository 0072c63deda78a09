#include "app/read/read_device.h"

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "app/read/terminal_view.h"
#include "app/read/tracing_serial.h"
#include "link/link_result_text.h"
#include "platform/files/files.h"
#include "reading/settings_file.h"
#include "reading/windowless_reading.h"

namespace read_tool {
namespace {

Ending Fail(int status, const char* outcome, std::string reason) {
    return {status, outcome, std::move(reason)};
}

// Why a port that exists could not be opened, in words a technician can act on, and whether
// it may come to be opened later: a port pulled out, or held by another program, may come back
// or be let go; no permission, or a node that is no serial port, stays as it is.
struct OpenFailed {
    Ending End;
    bool MayReturn = false;
};
OpenFailed OpenFailure(platform::WinError error, const std::string& port,
                       const std::optional<std::string>& node, ReadEnvironment& env) {
    if (error == platform::kErrorFileNotFound) {
        return {Fail(kExitNoPort, "no-port", "no port " + port + ": it is not there (any more)"),
                true};
    }
    if (error == platform::kErrorAccessDenied) {
        if (platform::ExplainRefusedOpen(node) == platform::OpenRefusal::NoPermission) {
            const std::string advice = platform::NoPermissionAdvice();
            return {Fail(kExitPortUnavailable, "port-unavailable",
                         "no permission to open " + port + (advice.empty() ? "" : "; " + advice))};
        }
        return {Fail(kExitPortUnavailable, "port-unavailable", env.DescribeBusyPort(port, node)),
                true};
    }
    if (error == platform::kErrorInvalidParameter) {
        return {Fail(kExitPortUnavailable, "port-unavailable", port + " is not a serial port")};
    }
    return {Fail(kExitPortUnavailable, "port-unavailable",
                 "cannot open " + port + " (system error " + std::to_string(error) + ")")};
}

Ending NoPortEnding(const PortChoice& choice, ReadEnvironment& env) {
    if (choice.ComNumber != 0) {
        return Fail(kExitNoPort, "no-port",
                    "no port " + choice.Port + " on this machine (see --list-ports)");
    }
    if (!choice.Unchosen.empty()) {
        std::string found;
        for (const std::string& port : choice.Unchosen) {
            found += (found.empty() ? "" : ", ") + port;
        }
        return Fail(kExitNoPort, "no-port",
                    "no maker's adapter found; another port is used only when named, and nothing "
                    "was sent to any: found " +
                        found + "; name one with --port N");
    }
    std::string reason = "no serial port found (see --list-ports)";
    if (const std::optional<std::string> hint = env.NoPortHint()) {
        reason += "; " + *hint;
    }
    return Fail(kExitNoPort, "no-port", reason);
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

}  // namespace

DeviceReading ReadOnce(CW38& link, PortChoice& choice, LanguageIndex language, bool printLines,
                       const ConnectionWait& wait, ReadEnvironment& env) {
    DeviceReading reading;
    if (choice.ComNumber == 0 || !choice.Node) {
        reading.End = NoPortEnding(choice, env);
        return reading;
    }
    TerminalView view(env.Out, env.Err, language, printLines);
    ReadingSequence sequence(link, choice.Search(), view);

    Ending& ending = reading.End;
    const std::string portName = PortName(choice.ComNumber, choice.Node);
    sequence.Start();
    const uint32_t started = env.Clock.GetTickCount();
    uint32_t refusingSince = started;  // the last attempt the device did not refuse, or the start
    while (sequence.Result().Outcome == ReadingOutcome::Running) {
        if (wait.Stop && wait.Stop()) {
            reading.Stopped = true;
            break;
        }
        if (view.TimerEnabled) {
            TickThenDeliver(sequence, view.Posted);
        }
        if (sequence.Result().Outcome != ReadingOutcome::Running) {
            break;
        }
        if (link.LastOpenError() != platform::kErrorSuccess) {
            OpenFailed failed = OpenFailure(link.LastOpenError(), portName, choice.Node, env);
            ending = std::move(failed.End);
            reading.PortMayReturn = failed.MayReturn;
            break;
        }
        // The window tries to connect for ever; a script needs an end. No attempt starts
        // after the time-out, but one under way runs to its end.
        if (sequence.ReadStep == kStepConnect) {
            const uint32_t now = env.Clock.GetTickCount();
            const bool refused = link.LastConnectReply() == CW38::RepRefused;
            if (!refused) {
                refusingSince = now;
            }
            const bool timedOut = wait.TimeoutMs && now - started >= *wait.TimeoutMs;
            if (refused &&
                (timedOut || (wait.RefusalMs && now - refusingSince >= *wait.RefusalMs))) {
                ending = Fail(kExitNoAnswer, "refused",
                              "the device on " + portName + " refused the connection");
                reading.DeviceAnswered = true;
                break;
            }
            if (timedOut) {
                std::ostringstream reason;
                reason << "no answer from a device on " << portName << " within "
                       << *wait.TimeoutMs / static_cast<double>(kMsPerSecond) << " s";
                ending = Fail(kExitNoAnswer, "no-answer", reason.str());
                break;
            }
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
    if (result.Outcome == ReadingOutcome::Done || result.Outcome == ReadingOutcome::Failed) {
        reading.DeviceAnswered = true;
        // Only a reading past the connection asked this device its type: the link may still
        // hold the one of the device before.
        reading.TypeCode = link.LastTypeCode();
    }
    reading.Result = result;
    return reading;
}

void ReportReading(const DeviceReading& reading, const PortChoice& choice,
                   const ReadOptions& options, ReadEnvironment& env) {
    // The engine already wrote the error box of a failed reading; the rest is ours to say.
    const bool said = reading.Result.Outcome == ReadingOutcome::Failed;
    if (reading.End.Status != kExitRead && !said) {
        env.Err << kProgramName << ": " << reading.End.Reason << '\n';
    }
    if (options.Json) {
        env.Out << JsonResult(reading.End, choice.Port, choice.Node, reading.TypeCode,
                              reading.Result);
    }
    env.Out.flush();
    env.Err.flush();
}

LanguageIndex ReadingLanguage(const ReadOptions& options, const ReadEnvironment& env) {
    return options.Language ? *options.Language : SettingsLanguage(env.SettingsPath);
}

PortLink::PortLink(PortChoice& choice, const ReadOptions& options, ReadEnvironment& env)
    : serial_(env.SerialOver(choice.Map())) {
    if (options.Trace) {
        tracing_ = std::make_unique<TracingSerialBackend>(*serial_, env.Err);
    }
    link_ = std::make_unique<CW38>(LinkPlatform{tracing_ ? *tracing_ : *serial_, env.Clock, {}});
    link_->SetPortNumber(choice.ComNumber);
}

PortLink::~PortLink() {
    LetGo(*link_);
}

void LetGo(CW38& link) {
    link.Connected = 0;
    link.ClosePort();
}

int ReadDevice(const ReadOptions& options, ReadEnvironment& env) {
    PortChoice choice(options, env.Ports);
    PortLink port(choice, options, env);
    const DeviceReading reading =
        ReadOnce(port.Link(), choice, ReadingLanguage(options, env), !options.Json,
                 {options.TimeoutMs.value_or(kDefaultTimeoutMs), {}, {}}, env);
    LetGo(port.Link());
    ReportReading(reading, choice, options, env);
    return reading.End.Status;
}

}  // namespace read_tool

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app/read/read_device.h"
#include "app/read/terminal_view.h"
#include "app/read/tracing_serial.h"
#include "link/Com_w38_v1_2.h"
#include "link/link_result_text.h"
#include "platform/files/files.h"
#include "reading/settings_file.h"
#include "reading/windowless_reading.h"

namespace read_tool {
namespace {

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

DeviceReading ReadOnce(PortChoice& choice, LanguageIndex language, const ReadOptions& options,
                       platform::SerialBackend& serial, ReadEnvironment& env) {
    if (choice.ComNumber == 0 || !choice.Node) {
        return {NoPortEnding(choice, env), {}, {}};
    }
    CW38 link(LinkPlatform{serial, env.Clock, {}});
    TerminalView view(env.Out, env.Err, language, !options.Json);
    ReadingSequence sequence(link, choice.Search(), view);

    Ending ending;
    const std::string portName = PortName(choice.ComNumber, choice.Node);
    link.SetPortNumber(choice.ComNumber);
    sequence.Start();
    const uint32_t started = env.Clock.GetTickCount();
    while (sequence.Result().Outcome == ReadingOutcome::Running) {
        if (view.TimerEnabled) {
            TickThenDeliver(sequence, view.Posted);
        }
        if (sequence.Result().Outcome != ReadingOutcome::Running) {
            break;
        }
        if (link.LastOpenError() != platform::kErrorSuccess) {
            ending = OpenFailure(link.LastOpenError(), portName, choice.Node, env);
            break;
        }
        // The window tries to connect for ever; a script needs an end. No attempt starts
        // after the time-out, but one under way runs to its end.
        if (sequence.ReadStep == kStepConnect &&
            env.Clock.GetTickCount() - started >= options.TimeoutMs) {
            if (link.LastConnectReply() == CW38::RepRefused) {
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

    // A device that left an end of the connection unanswered is not asked again (the link would
    // try twice more, 2.7 s each, as the window closes): the port is let go at once.
    link.Connected = 0;
    link.ClosePort();
    return {ending, link.LastTypeCode(), result};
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

int ReadDevice(const ReadOptions& options, ReadEnvironment& env) {
    const LanguageIndex language =
        options.Language ? *options.Language : SettingsLanguage(env.SettingsPath);

    PortChoice choice(options, env.Ports);
    const std::unique_ptr<platform::SerialBackend> serial = env.SerialOver(choice.Map());
    std::optional<TracingSerialBackend> tracing;
    if (options.Trace) {
        tracing.emplace(*serial, env.Err);
    }
    const DeviceReading reading =
        ReadOnce(choice, language, options,
                 tracing ? static_cast<platform::SerialBackend&>(*tracing) : *serial, env);
    ReportReading(reading, choice, options, env);
    return reading.End.Status;
}

}  // namespace read_tool

#include <memory>
#include <optional>
#include <string>

#include "app/read/read_device.h"
#include "app/read/reading_log.h"
#include "platform/clock/clock.h"

namespace read_tool {
namespace {

constexpr uint32_t kPortRetryMs = 1000;  // a port gone or held by another program: next try, ms
// A device that refuses every connection for this long is reported as refusing, ms: as long as
// a single reading tries by default.
constexpr uint32_t kRefusalMs = kDefaultTimeoutMs;

// Whether a device still answers on the link's port, asked as a reading begins: one connection
// request, after the link's own pause, and a connection it accepts ended at once, so the device
// is left as it was. The port stays open, so its modem lines stay as they are; a port that is
// gone, or taken by another program, has no device answering there.
bool StillAnswers(CW38& link) {
    link.Connect(kConnectTimeoutSeconds);
    const bool answered =
        link.LastOpenError() == platform::kErrorSuccess && link.LastConnectReply() >= 0;
    if (link.Connected != 0) {
        link.Disconnect();
        link.Connected = 0;  // one that went silent since is not asked again
    }
    return answered;
}

// The watch's run: the port, what it has read, and how it ends.
class Watch {
  public:
    Watch(const ReadOptions& options, ReadEnvironment& env, PortChoice& choice, CW38& link,
          ReadingLog* log)
        : options_(options), env_(env), choice_(choice), link_(link), log_(log) {}

    // Until stopped, out of time, or the port fails for good: the exit status.
    int Run() {
        const std::string portName = PortName(choice_.ComNumber, choice_.Node);
        env_.Err << kProgramName << ": watching " << portName
                 << ": each device is read once, the next when it has been switched off or "
                    "unplugged; Ctrl-C ends\n"
                 << std::flush;
        const LanguageIndex language = ReadingLanguage(options_, env_);
        idleSince_ = env_.Clock.GetTickCount();
        std::string waitingFor;  // why the port cannot be used now, said once
        for (;;) {
            ConnectionWait wait{TimeLeft(), kRefusalMs, env_.StopRequested};
            const DeviceReading reading =
                ReadOnce(link_, choice_, language, !options_.Json, wait, env_);
            if (reading.Stopped) {
                break;
            }
            if (reading.PortMayReturn) {
                lastStatus_ = reading.End.Status;
                if (reading.End.Reason != waitingFor) {
                    waitingFor = reading.End.Reason;
                    env_.Err << kProgramName << ": " << waitingFor << "; waiting for it\n"
                             << std::flush;
                }
                if (TimeLeft() == 0u) {
                    break;
                }
                env_.Clock.Sleep(kPortRetryMs);
                continue;
            }
            waitingFor.clear();
            lastStatus_ = reading.End.Status;
            if (!reading.DeviceAnswered) {
                // Nothing answered in time, or the port will not open: no reading to print.
                env_.Err << kProgramName << ": " << reading.End.Reason << '\n' << std::flush;
                break;
            }
            // A failure may have left the connection unended: it is not asked again.
            link_.Connected = 0;
            ReportReading(reading, choice_, options_, env_);
            ++(reading.End.Status == kExitRead ? read_ : failed_);
            if (log_ != nullptr && !Record(reading)) {
                return Finish(kExitUnexpected);
            }
            idleSince_ = env_.Clock.GetTickCount();
            if (!WaitUntilGone()) {
                break;
            }
            env_.Err << kProgramName << ": the device on " << portName
                     << " has gone; waiting for the next one\n"
                     << std::flush;
        }
        return Finish(read_ > 0 ? kExitRead : lastStatus_);
    }

  private:
    // What is left of --timeout since the last reading, ms; none without it.
    std::optional<uint32_t> TimeLeft() const {
        if (!options_.TimeoutMs) {
            return std::nullopt;
        }
        const uint32_t idle = env_.Clock.GetTickCount() - idleSince_;
        return idle >= *options_.TimeoutMs ? 0u : *options_.TimeoutMs - idle;
    }

    // Until no device answers the port: false when stopped or out of time first.
    bool WaitUntilGone() {
        for (;;) {
            if (env_.StopRequested() || TimeLeft() == 0u) {
                return false;
            }
            if (!StillAnswers(link_)) {
                return true;
            }
        }
    }

    bool Record(const DeviceReading& reading) {
        std::string error;
        if (log_->Add(platform::LocalTimeNow(), choice_.Port, reading, error)) {
            return true;
        }
        env_.Err << kProgramName << ": cannot write to " << options_.CsvPath << ": " << error
                 << "; the watch ends\n";
        return false;
    }

    int Finish(int status) {
        env_.Err << kProgramName << ": the watch ended after " << read_ + failed_
                 << (read_ + failed_ == 1 ? " reading" : " readings") << ": " << read_ << " read, "
                 << failed_ << " failed\n"
                 << std::flush;
        return status;
    }

    const ReadOptions& options_;
    ReadEnvironment& env_;
    PortChoice& choice_;
    CW38& link_;
    ReadingLog* log_;
    uint32_t idleSince_ = 0;
    int read_ = 0;
    int failed_ = 0;
    // Until an attempt ends otherwise: what waiting with nothing answering gives.
    int lastStatus_ = kExitNoAnswer;
};

}  // namespace

int WatchDevices(const ReadOptions& options, ReadEnvironment& env) {
    PortChoice choice(options, env.Ports);
    PortLink port(choice, options, env);
    if (choice.ComNumber == 0 || !choice.Node) {
        // No port to watch: said as a reading says it.
        const DeviceReading none = ReadOnce(port.Link(), choice, kFrench, false, {}, env);
        ReportReading(none, choice, options, env);
        return none.End.Status;
    }
    std::unique_ptr<ReadingLog> log;
    if (!options.CsvPath.empty()) {
        std::string error;
        log = ReadingLog::Open(options.CsvPath, error);
        if (!log) {
            env.Err << kProgramName << ": cannot open " << options.CsvPath
                    << " to append the readings: " << error << '\n'
                    << std::flush;
            return kExitUsage;
        }
    }
    env.CatchInterrupts();
    return Watch(options, env, choice, port.Link(), log.get()).Run();
}

}  // namespace read_tool

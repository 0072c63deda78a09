// A whole reading (device link, reading sequence, talvino-read's exit status and JSON) against a
// scripted device on a virtual clock that may wrap around 2^32 ms during the reading. The script
// decides for every open, write and read: success, an error, silence, the byte a sound device
// would send, or a byte of its own. Whatever it decides: the program ends within its time-out
// and the waits of the link; the exit status and the JSON object agree; status 0 comes only
// with the type code "W38" and every value present; a failure has its one error line.
//
// Input: [clock: 2 bytes] [time-out and language: 1 byte] [type code choice: 1 byte] [script...]

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/read/talvino_read.h"
#include "fuzz/fuzz_check.h"
#include "platform/clock/clock.h"
#include "platform/portmap/port_map.h"
#include "platform/serial/serial_port.h"
#include "sim/talvino_device.h"

namespace {

constexpr int kCom = 5;                     // the one port there is
constexpr uint32_t kClockStepMs = 8;        // the clock starts up to 65535 steps before wrapping
constexpr uint32_t kReadTimeoutMs = 1100;   // what a silent one-byte read costs
constexpr uint32_t kMaxTimeoutSeconds = 8;  // --timeout from 1 to this
// How long a reading may take beyond its time-out: the last connection attempt, the steps of
// a reading, a failed read and the end of the connection with a silent device.
constexpr uint32_t kBeyondTimeoutMs = 20000;

// What the script says, one byte at a time; once it runs out, the device is sound but silent.
class Script {
  public:
    explicit Script(std::string_view bytes) : bytes_(bytes) {}
    std::optional<uint8_t> Next() {
        if (bytes_.empty()) {
            return std::nullopt;
        }
        const auto byte = static_cast<uint8_t>(bytes_.front());
        bytes_.remove_prefix(1);
        return byte;
    }

  private:
    std::string_view bytes_;
};

class ScriptedPort : public platform::SerialPort {
  public:
    ScriptedPort(Script& script, platform::VirtualClock& clock, sim::TalvinoDevice& device)
        : script_(script), clock_(clock), device_(device) {}

    platform::WinError GetState(platform::Dcb& out) override {
        out = state_;
        return platform::kErrorSuccess;
    }
    platform::WinError SetState(const platform::Dcb& dcb) override {
        state_ = dcb;
        return platform::kErrorSuccess;
    }
    platform::WinError GetTimeouts(platform::CommTimeouts& out) override {
        out = timeouts_;
        return platform::kErrorSuccess;
    }
    platform::WinError SetTimeouts(const platform::CommTimeouts& timeouts) override {
        timeouts_ = timeouts;
        return platform::kErrorSuccess;
    }
    platform::WinError Purge(uint32_t) override {
        output_.clear();
        return platform::kErrorSuccess;
    }
    platform::WinError Write(const uint8_t* data, size_t count, size_t& written) override {
        written = 0;
        const uint8_t op = script_.Next().value_or(0xFF);
        if (op % 16 == 0) {
            return platform::kErrorDeviceNotConnected;
        }
        if (op % 16 == 1) {
            return platform::kErrorWriteFault;
        }
        for (size_t i = 0; i < count; ++i) {
            for (const uint8_t reply : device_.Receive(data[i])) {
                output_.push_back(reply);
            }
        }
        written = count;
        return platform::kErrorSuccess;
    }
    platform::WinError Read(uint8_t* buffer, size_t count, size_t& received) override {
        received = 0;
        if (count == 0) {
            return platform::kErrorSuccess;
        }
        const std::optional<uint8_t> op = script_.Next();
        const uint8_t kind = op ? *op % 8 : 3;
        if (kind == 1) {
            return platform::kErrorDeviceNotConnected;
        }
        if (kind == 2) {
            return platform::kErrorReadFault;
        }
        if (kind == 7) {
            buffer[0] = script_.Next().value_or(0);
            received = 1;
            return platform::kErrorSuccess;
        }
        if (kind == 0 || output_.empty()) {
            clock_.Advance(kReadTimeoutMs);
            return platform::kErrorSuccess;
        }
        buffer[0] = output_.front();
        output_.erase(output_.begin());
        received = 1;
        return platform::kErrorSuccess;
    }
    platform::WinError Close() override { return platform::kErrorSuccess; }

  private:
    Script& script_;
    platform::VirtualClock& clock_;
    sim::TalvinoDevice& device_;
    platform::Dcb state_;
    platform::CommTimeouts timeouts_;
    std::vector<uint8_t> output_;  // what the sound device has sent and the PC not yet read
};

class ScriptedBackend : public platform::SerialBackend {
  public:
    ScriptedBackend(Script& script, platform::VirtualClock& clock, sim::TalvinoDevice& device)
        : script_(script), clock_(clock), device_(device) {}
    platform::OpenResult Open(const std::string&) override {
        constexpr platform::WinError kOpenErrors[] = {
            platform::kErrorFileNotFound, platform::kErrorAccessDenied,
            platform::kErrorInvalidParameter, platform::kErrorGenFailure};
        const uint8_t op = script_.Next().value_or(0xFF);
        if (op % 8 == 0) {
            return {nullptr, kOpenErrors[(op / 8) % 4]};
        }
        return {std::make_unique<ScriptedPort>(script_, clock_, device_), platform::kErrorSuccess};
    }

  private:
    Script& script_;
    platform::VirtualClock& clock_;
    sim::TalvinoDevice& device_;
};

// The backend the program is handed, over the one this input scripts.
class BorrowedBackend : public platform::SerialBackend {
  public:
    explicit BorrowedBackend(platform::SerialBackend& inner) : inner_(inner) {}
    platform::OpenResult Open(const std::string& path) override { return inner_.Open(path); }

  private:
    platform::SerialBackend& inner_;
};

class OnePortMap : public platform::PortMap {
  public:
    std::vector<platform::PortInfo> Scan() override {
        platform::PortInfo port;
        port.comNumber = kCom;
        port.valueName = "\\Device\\Serial4";
        port.data = "COM5";
        port.deviceNode = "/dev/fuzz";
        port.driver = "Serial";
        return {port};
    }
};

// The members of a flat JSON object: strings unescaped (\uXXXX below 0x100 as one byte),
// numbers and literals as written. Nothing when the text is not such an object.
std::optional<std::map<std::string, std::optional<std::string>>> ParseFlatObject(
    std::string_view text) {
    std::map<std::string, std::optional<std::string>> members;
    size_t at = 0;
    const auto skipBlanks = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n')) {
            ++at;
        }
    };
    const auto parseString = [&]() -> std::optional<std::string> {
        if (at >= text.size() || text[at] != '"') {
            return std::nullopt;
        }
        std::string out;
        for (++at; at < text.size() && text[at] != '"'; ++at) {
            if (static_cast<unsigned char>(text[at]) < 0x20) {
                return std::nullopt;
            }
            if (text[at] != '\\') {
                out += text[at];
                continue;
            }
            if (++at >= text.size()) {
                return std::nullopt;
            }
            if (text[at] == '"' || text[at] == '\\') {
                out += text[at];
            } else if (text[at] == 'u' && at + 4 < text.size()) {
                const std::string hex(text.substr(at + 1, 4));
                if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) {
                    return std::nullopt;
                }
                const unsigned long code = std::stoul(hex, nullptr, 16);
                if (code > 0xFF) {
                    return std::nullopt;
                }
                out += static_cast<char>(code);
                at += 4;
            } else {
                return std::nullopt;
            }
        }
        if (at >= text.size()) {
            return std::nullopt;
        }
        ++at;
        return out;
    };
    skipBlanks();
    if (at >= text.size() || text[at++] != '{') {
        return std::nullopt;
    }
    for (;;) {
        skipBlanks();
        const std::optional<std::string> key = parseString();
        skipBlanks();
        if (!key || at >= text.size() || text[at++] != ':') {
            return std::nullopt;
        }
        skipBlanks();
        if (at < text.size() && text[at] == '"') {
            members[*key] = parseString();
            if (!members[*key]) {
                return std::nullopt;
            }
        } else if (text.substr(at, 4) == "null") {
            members[*key] = std::nullopt;
            at += 4;
        } else {
            const size_t end = text.find_first_not_of("-0123456789", at);
            if (end == at || end == std::string_view::npos) {
                return std::nullopt;
            }
            members[*key] = std::string(text.substr(at, end - at));
            at = end;
        }
        skipBlanks();
        if (at < text.size() && text[at] == ',') {
            ++at;
            continue;
        }
        if (at < text.size() && text[at] == '}') {
            ++at;
            break;
        }
        return std::nullopt;
    }
    skipBlanks();
    return at == text.size() ? std::optional(members) : std::nullopt;
}

size_t LineCount(const std::string& text) {
    size_t lines = 0;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHeader = 4;
    if (size < kHeader) {
        return 0;
    }
    const uint32_t steps = data[0] | (uint32_t{data[1]} << 8);
    const uint32_t startTick = 0U - steps * kClockStepMs;
    const uint32_t timeoutSeconds = 1 + data[2] % kMaxTimeoutSeconds;
    const bool english = (data[2] & 0x80) != 0;
    sim::TalvinoConfig config;
    const char* typeCodes[] = {"W38", "W38", "W38", "X38", "w38", "W3"};
    config.TypeCode = typeCodes[data[3] % 6];
    config.SetSerialNumber(0xFFFFFFFFU - data[3]);

    platform::VirtualClock clock(startTick);
    sim::TalvinoDevice device(config);
    Script script(std::string_view(reinterpret_cast<const char*>(data + kHeader), size - kHeader));
    ScriptedBackend backend(script, clock, device);
    OnePortMap map;
    std::ostringstream out;
    std::ostringstream err;
    ReadEnvironment env{out,
                        err,
                        map,
                        clock,
                        [&backend](platform::PortMap&) -> std::unique_ptr<platform::SerialBackend> {
                            return std::make_unique<BorrowedBackend>(backend);
                        },
                        ""};
    // The machine's own processes and adapters have no part in a scripted reading.
    env.DescribeBusyPort = [](const std::string& port, const std::optional<std::string>&) {
        return port + " is busy";
    };
    env.NoPortHint = [] { return std::optional<std::string>(); };
    std::vector<std::string> args = {"--port", "5", "--json", "--timeout",
                                     std::to_string(timeoutSeconds)};
    if (english) {
        args.insert(args.end(), {"--lang", "en"});
    }
    const int status = RunTalvinoRead(args, env);

    const uint32_t elapsed = clock.GetTickCount() - startTick;
    FUZZ_CHECK(elapsed <= timeoutSeconds * 1000 + kBeyondTimeoutMs);
    const std::map<int, std::vector<std::string>> outcomes = {
        {kExitRead, {"read"}},
        {kExitNoAnswer, {"no-answer", "refused"}},
        {kExitWrongDevice, {"wrong-device"}},
        {kExitTransferError, {"transfer-error"}},
        {kExitPortUnavailable, {"port-unavailable"}},
        {kExitNoPort, {"no-port"}},
    };
    FUZZ_CHECK(outcomes.count(status) == 1);
    FUZZ_CHECK(LineCount(out.str()) == 1);
    const auto json = ParseFlatObject(out.str());
    FUZZ_CHECK(json.has_value());
    const auto member = [&](const char* name) -> std::optional<std::string> {
        const auto found = json->find(name);
        FUZZ_CHECK(found != json->end());
        return found->second;
    };
    FUZZ_CHECK(member("exitStatus") == std::to_string(status));
    const std::optional<std::string> outcome = member("outcome");
    FUZZ_CHECK(outcome.has_value());
    bool known = false;
    for (const std::string& allowed : outcomes.at(status)) {
        known = known || *outcome == allowed;
    }
    FUZZ_CHECK(known);
    FUZZ_CHECK(member("port") == std::string("COM5"));
    if (status == kExitRead) {
        FUZZ_CHECK(member("typeCode") == std::string("W38"));
        for (const char* value :
             {"serialNumber", "circuitVersion", "softwareMajor", "softwareMinor"}) {
            FUZZ_CHECK(member(value).has_value());
        }
        FUZZ_CHECK(json->count("reason") == 0);
        FUZZ_CHECK(err.str().empty());
    } else {
        FUZZ_CHECK(json->count("reason") == 1 && !member("reason").value_or("").empty());
        FUZZ_CHECK(LineCount(err.str()) == 1);
    }
    if (status == kExitWrongDevice) {
        const std::optional<std::string> type = member("typeCode");
        FUZZ_CHECK(type.has_value() && *type != "W38");
    }
    return 0;
}

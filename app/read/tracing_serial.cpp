/*
 * Traces serial traffic by wrapping each port in TracingPort. Each port forwards every call to the
 * port it wraps and then writes a line through the backend's Line. Every line therefore shares the
 * backend's one start time and one stream. Bytes are shown as hexadecimal pairs with a direction
 * mark, and each failed call adds its error number.
 */
#include "app/read/tracing_serial.h"

#include <cstdio>
#include <utility>

namespace read_tool {

namespace {

constexpr const char* kToDevice = "PC> ";     // written by us
constexpr const char* kFromDevice = "<DEV ";  // received from the device

// "89 30 33": the bytes in upper-case hexadecimal, blank-separated.
std::string HexBytes(const uint8_t* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) {
            text += ' ';
        }
        // The high nibble and then the low nibble index the digit table, so the bytes {0x30, 0x33}
        // give "30 33".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

class TracingPort : public platform::ForwardingSerialPort {
  public:
    TracingPort(std::unique_ptr<platform::SerialPort> inner, TracingSerialBackend& trace)
        : ForwardingSerialPort(std::move(inner)), trace_(trace) {}

    platform::WinError SetState(const platform::Dcb& dcb) override {
        const platform::WinError error = ForwardingSerialPort::SetState(dcb);
        trace_.Line("-- line at " + std::to_string(dcb.BaudRate) + " bit/s" + Failure(error));
        return error;
    }
    platform::WinError Purge(uint32_t flags) override {
        const platform::WinError error = ForwardingSerialPort::Purge(flags);
        trace_.Line("-- purge" + Failure(error));
        return error;
    }
    platform::WinError Write(const uint8_t* data, size_t count, size_t& written) override {
        const platform::WinError error = ForwardingSerialPort::Write(data, count, written);
        // Only the bytes actually written are shown, so a partial write shows what crossed.
        if (written > 0) {
            trace_.Line(kToDevice + HexBytes(data, written));
        }
        // A short write that still reports success also gets a line, giving written against
        // requested, e.g. "3 of 5 bytes".
        if (error != platform::kErrorSuccess || written < count) {
            trace_.Line("-- write ended after " + std::to_string(written) + " of " +
                        std::to_string(count) + " bytes" + Failure(error));
        }
        return error;
    }
    platform::WinError Read(uint8_t* buffer, size_t count, size_t& received) override {
        const platform::WinError error = ForwardingSerialPort::Read(buffer, count, received);
        // A read that returns no bytes and succeeds, as on a time-out, writes nothing.
        if (received > 0) {
            trace_.Line(kFromDevice + HexBytes(buffer, received));
        }
        if (error != platform::kErrorSuccess) {
            trace_.Line("-- read" + Failure(error));
        }
        return error;
    }
    platform::WinError Close() override {
        const platform::WinError error = ForwardingSerialPort::Close();
        trace_.Line("-- close" + Failure(error));
        return error;
    }

  private:
    static std::string Failure(platform::WinError error) {
        // An empty suffix on success keeps lines such as "-- purge" short.
        return error == platform::kErrorSuccess ? "" : " failed, error " + std::to_string(error);
    }

    TracingSerialBackend& trace_;
};

}  // namespace

TracingSerialBackend::TracingSerialBackend(platform::SerialBackend& inner, std::ostream& trace)
    : ForwardingSerialBackend(inner), trace_(trace), start_(std::chrono::steady_clock::now()) {}

platform::OpenResult TracingSerialBackend::Open(const std::string& path) {
    platform::OpenResult opened = ForwardingSerialBackend::Open(path);
    // The open is traced whether it succeeded or not; a failure adds the error number from the
    // result.
    Line("-- open " + path + (opened.port ? "" : " failed, error " + std::to_string(opened.error)));
    return opened;
}

std::unique_ptr<platform::SerialPort> TracingSerialBackend::Wrap(
    std::unique_ptr<platform::SerialPort> port) {
    // Every port handed to Wrap gets a TracingPort that refers back to this backend, so the
    // backend must outlive those ports.
    return std::make_unique<TracingPort>(std::move(port), *this);
}

void TracingSerialBackend::Line(const std::string& text) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char stamp[32];
    // Width 11 with 6 decimals pads small times, e.g. 1.004213 s prints as "   1.004213 ", so the
    // columns line up.
    std::snprintf(stamp, sizeof stamp, "%11.6f ", seconds);
    // Flushed line by line: a trace is read most when the program hangs or dies.
    trace_ << stamp << text << std::endl;
}

}  // namespace read_tool

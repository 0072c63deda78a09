/*
 * Implements the serial port interface on Windows over a file handle. Win32SerialBackend::Open
 * opens the port without overlapped I/O and wraps the handle in a Win32SerialPort. That object
 * owns the handle until Close or destruction, and each of its operations passes straight to the
 * matching system call and turns the BOOL result into kErrorSuccess or the thread's last error.
 * Dcb and CommTimeouts are copied field by field into the system's DCB and COMMTIMEOUTS and back.
 * The functions that serve POSIX differences return fixed answers here.
 */
#include <windows.h>

#include <limits>

#include "platform/serial/win32_serial.h"
#include "platform/unicode/utf16.h"

namespace platform {

namespace {

// Largest transfer one ReadFile or WriteFile call takes (bytes).
constexpr size_t kMaxTransfer = std::numeric_limits<DWORD>::max();

// DCBlength is set to the system's own size rather than taken from dcb, and fDummy2, wReserved and
// wReserved1 stay zero from the value-initialisation.
DCB ToSystem(const Dcb& dcb) {
    DCB system{};
    system.DCBlength = sizeof(DCB);
    system.BaudRate = dcb.BaudRate;
    system.fBinary = dcb.fBinary;
    system.fParity = dcb.fParity;
    system.fOutxCtsFlow = dcb.fOutxCtsFlow;
    system.fOutxDsrFlow = dcb.fOutxDsrFlow;
    system.fDtrControl = dcb.fDtrControl;
    system.fDsrSensitivity = dcb.fDsrSensitivity;
    system.fTXContinueOnXoff = dcb.fTXContinueOnXoff;
    system.fOutX = dcb.fOutX;
    system.fInX = dcb.fInX;
    system.fErrorChar = dcb.fErrorChar;
    system.fNull = dcb.fNull;
    system.fRtsControl = dcb.fRtsControl;
    system.fAbortOnError = dcb.fAbortOnError;
    system.XonLim = dcb.XonLim;
    system.XoffLim = dcb.XoffLim;
    system.ByteSize = dcb.ByteSize;
    system.Parity = dcb.Parity;
    system.StopBits = dcb.StopBits;
    system.XonChar = dcb.XonChar;
    system.XoffChar = dcb.XoffChar;
    system.ErrorChar = dcb.ErrorChar;
    system.EofChar = dcb.EofChar;
    system.EvtChar = dcb.EvtChar;
    return system;
}

// Unlike ToSystem, this copies DCBlength and the reserved fields too, so Dcb's operator== compares
// the whole block the system returned.
Dcb FromSystem(const DCB& system) {
    Dcb dcb;
    dcb.DCBlength = system.DCBlength;
    dcb.BaudRate = system.BaudRate;
    dcb.fBinary = system.fBinary;
    dcb.fParity = system.fParity;
    dcb.fOutxCtsFlow = system.fOutxCtsFlow;
    dcb.fOutxDsrFlow = system.fOutxDsrFlow;
    dcb.fDtrControl = system.fDtrControl;
    dcb.fDsrSensitivity = system.fDsrSensitivity;
    dcb.fTXContinueOnXoff = system.fTXContinueOnXoff;
    dcb.fOutX = system.fOutX;
    dcb.fInX = system.fInX;
    dcb.fErrorChar = system.fErrorChar;
    dcb.fNull = system.fNull;
    dcb.fRtsControl = system.fRtsControl;
    dcb.fAbortOnError = system.fAbortOnError;
    dcb.fDummy2 = system.fDummy2;
    dcb.wReserved = system.wReserved;
    dcb.XonLim = system.XonLim;
    dcb.XoffLim = system.XoffLim;
    dcb.ByteSize = system.ByteSize;
    dcb.Parity = system.Parity;
    dcb.StopBits = system.StopBits;
    dcb.XonChar = system.XonChar;
    dcb.XoffChar = system.XoffChar;
    dcb.ErrorChar = system.ErrorChar;
    dcb.EofChar = system.EofChar;
    dcb.EvtChar = system.EvtChar;
    dcb.wReserved1 = system.wReserved1;
    return dcb;
}

// Must be called straight after the system call, before anything else can overwrite the thread's
// last error.
WinError Outcome(BOOL succeeded) {
    return succeeded ? kErrorSuccess : ::GetLastError();
}

// Owns one port handle; INVALID_HANDLE_VALUE marks it closed, so Close may be called again,
// including by the destructor after an explicit Close. Copying is deleted so that only one object
// ever closes the handle.
class Win32SerialPort final : public SerialPort {
  public:
    explicit Win32SerialPort(HANDLE handle) : handle_(handle) {}
    // The destructor discards Close's result.
    ~Win32SerialPort() override { Close(); }
    Win32SerialPort(const Win32SerialPort&) = delete;
    Win32SerialPort& operator=(const Win32SerialPort&) = delete;

    WinError GetState(Dcb& out) override {
        DCB system{};
        // GetCommState expects the caller to set DCBlength before the call.
        system.DCBlength = sizeof(DCB);
        if (!::GetCommState(handle_, &system)) {
            return ::GetLastError();
        }
        out = FromSystem(system);
        return kErrorSuccess;
    }

    // The system sets the modem lines from the settings' DTR and RTS control modes itself.
    WinError SetState(const Dcb& dcb) override {
        DCB system = ToSystem(dcb);
        return Outcome(::SetCommState(handle_, &system));
    }

    WinError GetTimeouts(CommTimeouts& out) override {
        COMMTIMEOUTS system{};
        if (!::GetCommTimeouts(handle_, &system)) {
            return ::GetLastError();
        }
        // The fields are copied in declaration order, which is the same in both structures.
        out = {system.ReadIntervalTimeout, system.ReadTotalTimeoutMultiplier,
               system.ReadTotalTimeoutConstant, system.WriteTotalTimeoutMultiplier,
               system.WriteTotalTimeoutConstant};
        return kErrorSuccess;
    }

    WinError SetTimeouts(const CommTimeouts& timeouts) override {
        COMMTIMEOUTS system{timeouts.ReadIntervalTimeout, timeouts.ReadTotalTimeoutMultiplier,
                            timeouts.ReadTotalTimeoutConstant, timeouts.WriteTotalTimeoutMultiplier,
                            timeouts.WriteTotalTimeoutConstant};
        return Outcome(::SetCommTimeouts(handle_, &system));
    }

    WinError Purge(uint32_t flags) override { return Outcome(::PurgeComm(handle_, flags)); }

    WinError Write(const uint8_t* data, size_t count, size_t& written) override {
        written = 0;
        // With a 64-bit size_t, a count above 4294967295 would be cut short by the cast to DWORD,
        // so it is refused with written still 0.
        if (count > kMaxTransfer) {
            return kErrorInvalidParameter;
        }
        DWORD put = 0;
        const BOOL succeeded = ::WriteFile(handle_, data, static_cast<DWORD>(count), &put, nullptr);
        // written is set even when WriteFile fails, so the caller learns how many bytes went out
        // before the error.
        written = put;
        return Outcome(succeeded);
    }

    WinError Read(uint8_t* buffer, size_t count, size_t& received) override {
        received = 0;
        // Same bound as Write, for the same reason.
        if (count > kMaxTransfer) {
            return kErrorInvalidParameter;
        }
        DWORD got = 0;
        const BOOL succeeded =
            ::ReadFile(handle_, buffer, static_cast<DWORD>(count), &got, nullptr);
        // Set on failure as well; on success, received below count means the read time-out ran out
        // first.
        received = got;
        return Outcome(succeeded);
    }

    WinError Close() override {
        if (handle_ == INVALID_HANDLE_VALUE) {
            return kErrorSuccess;
        }
        if (!::CloseHandle(handle_)) {
            return ::GetLastError();
        }
        // The handle is marked closed only after CloseHandle succeeds, so a failed close leaves it
        // in place for another Close.
        handle_ = INVALID_HANDLE_VALUE;
        return kErrorSuccess;
    }

  private:
    HANDLE handle_;
};

}  // namespace

// The UTF-8 path, for example "\\.\COM3", is converted to UTF-16 for CreateFileW. OPEN_EXISTING
// makes a missing port fail instead of creating a file, and flags of 0 give synchronous transfers.
OpenResult Win32SerialBackend::Open(const std::string& path) {
    // No sharing: the system refuses every other opener of the port while it is open here.
    HANDLE handle = ::CreateFileW(Utf16FromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Returns a null port together with the error, for example kErrorAccessDenied when another
        // opener holds the port.
        return {nullptr, ::GetLastError()};
    }
    return {std::make_unique<Win32SerialPort>(handle), kErrorSuccess};
}

SerialBackend& RealSerialBackend() {
    // One backend for the whole process, constructed on first call.
    static Win32SerialBackend backend;
    return backend;
}

// The map is not used, so each call returns a new backend that does not depend on it.
std::unique_ptr<SerialBackend> MakeRealSerialBackend(PortMap&) {
    return std::make_unique<Win32SerialBackend>();
}

void ReleaseHeldPortsAtSignal() {}

bool SerialPortsHaveDevicePaths() {
    return false;
}

OpenRefusal ExplainRefusedOpen(const std::optional<std::string>&) {
    // A COM port refuses a second opener with "access denied": it is a sharing violation, and
    // a standard user may open every COM port.
    return OpenRefusal::Busy;
}

// Empty because ExplainRefusedOpen here never returns NoPermission.
std::string NoPermissionAdvice() {
    return "";
}

}  // namespace platform

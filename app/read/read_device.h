#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/read/port_choice.h"
#include "app/read/read_options.h"
#include "app/read/read_output.h"
#include "app/read/talvino_read.h"
#include "link/Com_w38_v1_2.h"
#include "platform/serial/serial_port.h"
#include "reading/language.h"
#include "reading/reading_sequence.h"

// talvino-read's own jobs: one reading of a device, device after device, and the diagnosis of
// why none is reached.
namespace read_tool {

// How one reading went: its ending and what the device gave.
struct DeviceReading {
    Ending End;
    std::string TypeCode;  // the bytes the device sent as its type code; empty: none whole
    ReadingResult Result;
    bool Stopped = false;  // given up when asked to stop: no ending to report
    // The port was not there, or another program held it: it may be back, or free, later.
    bool PortMayReturn = false;
    // A device answered: it was read, or the reading failed, or it refused the connection.
    bool DeviceAnswered = false;
};

// How long a reading waits for a device to accept the connection, and what gives up earlier.
struct ConnectionWait {
    std::optional<uint32_t> TimeoutMs;  // no attempt starts after this, ms; none: for ever
    // A device that has refused every attempt for this long is reported as refusing, ms;
    // none: only at the time-out.
    std::optional<uint32_t> RefusalMs;
    std::function<bool()> Stop;  // asked between the reading's steps; empty: never
};

// One reading over the link (its port number set) on the chosen port, as the window makes it;
// the lines are printed as they come when printLines. The port is left open, and a connection
// a failure left unended is not ended: the caller lets the port go.
DeviceReading ReadOnce(CW38& link, PortChoice& choice, LanguageIndex language, bool printLines,
                       const ConnectionWait& wait, ReadEnvironment& env);

// What the lines left unsaid: the reason of a failure the engine did not show, on standard
// error, and with --json the reading as one object.
void ReportReading(const DeviceReading& reading, const PortChoice& choice,
                   const ReadOptions& options, ReadEnvironment& env);

// The language of the lines: --lang, else the settings file's.
LanguageIndex ReadingLanguage(const ReadOptions& options, const ReadEnvironment& env);

// The link to the chosen port, over the serial backend of the choice's map, every byte traced
// to standard error when the options ask.
class PortLink {
  public:
    PortLink(PortChoice& choice, const ReadOptions& options, ReadEnvironment& env);
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    CW38& Link() { return *link_; }

  private:
    std::unique_ptr<platform::SerialBackend> serial_;
    std::unique_ptr<platform::SerialBackend> tracing_;
    std::unique_ptr<CW38> link_;
};

// Lets the port go at once: a device that left an end of the connection unanswered is not
// asked again (the link would try twice more, 2.7 s each).
void LetGo(CW38& link);

// One reading on the port the options name, or on the maker's adapter; prints the lines (or the
// JSON object) and gives the exit status.
int ReadDevice(const ReadOptions& options, ReadEnvironment& env);

// Device after device on one port until stopped (--watch): each device that answers is read
// once, and the next reading waits until it stops answering; every reading is printed, and
// recorded with --csv. Gives 0 when a device was read, else the last attempt's status.
int WatchDevices(const ReadOptions& options, ReadEnvironment& env);

// The checklist of --diagnose, ended by one connection attempt on the port the options name or
// the maker's adapter; gives the exit status of the first failing check's kind, 0 when none.
int DiagnoseDevice(const ReadOptions& options, ReadEnvironment& env);

}  // namespace read_tool

#pragma once

#include <string>

#include "app/read/port_choice.h"
#include "app/read/read_options.h"
#include "app/read/read_output.h"
#include "app/read/talvino_read.h"
#include "platform/serial/serial_port.h"
#include "reading/language.h"
#include "reading/reading_sequence.h"

// talvino-read's own jobs: one reading of a device, and the diagnosis of why none is reached.
namespace read_tool {

// How one reading went: its ending and what the device gave.
struct DeviceReading {
    Ending End;
    std::string TypeCode;  // the bytes the device sent as its type code; empty: none whole
    ReadingResult Result;
};

// One reading on the chosen port, as the window makes it, over the serial backend given (the
// choice's map under it); the lines are printed as they come unless options ask for JSON.
// The port is let go before it returns.
DeviceReading ReadOnce(PortChoice& choice, LanguageIndex language, const ReadOptions& options,
                       platform::SerialBackend& serial, ReadEnvironment& env);

// What the lines left unsaid: the reason of a failure the engine did not show, on standard
// error, and with --json the reading as one object.
void ReportReading(const DeviceReading& reading, const PortChoice& choice,
                   const ReadOptions& options, ReadEnvironment& env);

// One reading on the port the options name, or the one the port search chooses; prints the
// lines (or the JSON object) and gives the exit status.
int ReadDevice(const ReadOptions& options, ReadEnvironment& env);

// The checklist of --diagnose, ended by one connection attempt on the port the options name or
// the search chooses; gives the exit status of the first failing check's kind, 0 when none.
int DiagnoseDevice(const ReadOptions& options, ReadEnvironment& env);

}  // namespace read_tool

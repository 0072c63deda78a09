#pragma once

#include "app/read/ReadOptions.h"
#include "app/read/TalvinoRead.h"

// talvino-read's own jobs: one reading of a device, and the diagnosis of why none is reached.
namespace read_tool {

// One reading on the port the options name, or the one the port search chooses; prints the
// lines (or the JSON object) and gives the exit status.
int ReadDevice(const ReadOptions& options, ReadEnvironment& env);

// The checklist of --diagnose, ended by one connection attempt on the port the options name or
// the search chooses; gives the exit status of the first failing check's kind, 0 when none.
int DiagnoseDevice(const ReadOptions& options, ReadEnvironment& env);

}  // namespace read_tool

#pragma once

#include <memory>
#include <string>

#include "app/read/read_device.h"
#include "platform/files/files.h"

// The readings of a watch as CSV rows appended to a file (--csv), for a spreadsheet or a
// script to take up: time, port, type code, serial number, circuit version, software version
// and outcome.
namespace read_tool {

// One field as CSV readers take it (RFC 4180): between quotes, its quotes doubled, when it
// holds a comma, a quote or a line break, or begins or ends with a blank, which readers trim.
std::string CsvField(const std::string& text);

// The type code's bytes as text: each byte the character of that code, as a device sends it;
// control bytes, which a row cannot show, become U+FFFD.
std::string DeviceBytesText(const std::string& bytes);

class ReadingLog {
  public:
    // Opens or creates the file for appending; none, with the reason in error, when it cannot.
    // A new or empty file gets the header row at once, and a last row cut short by a stop
    // (no line break after it) is ended, so that the next row starts a line of its own.
    static std::unique_ptr<ReadingLog> Open(const std::string& path, std::string& error);

    // Appends the reading's row and flushes it to the disk; false, with the reason in error,
    // when the row could not be written.
    bool Add(const std::string& time, const std::string& port, const DeviceReading& reading,
             std::string& error);

  private:
    explicit ReadingLog(std::unique_ptr<platform::AppendFile> file) : file_(std::move(file)) {}

    std::unique_ptr<platform::AppendFile> file_;
};

}  // namespace read_tool

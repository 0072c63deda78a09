/*
 * Formats each device reading as one CSV row and appends it to a file through
 * platform::AppendFile. Open prepares the file before any row goes in: it writes the header to an
 * empty file, or ends a last row that has no line break. Add then builds each row from the
 * reading, passing text fields through CsvField and the type code through DeviceBytesText, and
 * hands the row to the same file object, so Open must succeed before Add can be called.
 */
#include "app/read/reading_log.h"

#include <cstdint>
#include <utility>

namespace read_tool {
namespace {

constexpr const char* kRowEnd = "\r\n";  // CSV's line break (RFC 4180), which readers all take
constexpr const char* kHeader =
    "time,port,typeCode,serialNumber,circuitVersion,softwareVersion,outcome";
constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
constexpr unsigned char kFirstPrintable = 0x20;       // below: control bytes
constexpr unsigned char kDelete = 0x7F;               // DEL, and the controls up to 0x9F after it
constexpr unsigned char kLastControl = 0x9F;

template <typename T>
std::string Number(const std::optional<T>& value) {
    // An absent value gives an empty field between its two commas; digits never need quoting, so
    // the number goes in bare.
    return value ? std::to_string(*value) : std::string();
}

}  // namespace

std::string CsvField(const std::string& text) {
    // A field is quoted when it holds a separator, a quote or a line break, or has a blank at
    // either end; for example " x" becomes "\" x\"".
    const bool quoted = text.find_first_of(",\"\r\n") != std::string::npos ||
                        (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quoted) {
        return text;
    }
    std::string field = "\"";
    for (const char c : text) {
        field += c;
        // Each quote is doubled inside the quotes, so a"b becomes "a""b".
        if (c == '"') {
            field += '"';
        }
    }
    return field + "\"";
}

std::string DeviceBytesText(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes 0x00 to 0x1F and 0x7F to 0x9F all become U+FFFD; for example 0x0A, a line break,
        // gives the three bytes of kReplacement.
        if (byte < kFirstPrintable || (byte >= kDelete && byte <= kLastControl)) {
            text += kReplacement;
        } else if (byte < kDelete) {
            text += c;
        } else {
            // Latin-1's upper half in UTF-8: two bytes.
            text += static_cast<char>(0xC0 | (byte >> 6));
            // For example 0xE9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9, so the two bytes C3 A9.
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

std::unique_ptr<ReadingLog> ReadingLog::Open(const std::string& path, std::string& error) {
    std::unique_ptr<platform::AppendFile> file = platform::AppendFile::Open(path, error);
    if (!file) {
        return nullptr;
    }
    std::string start;
    // No last byte means the file is empty, so it starts with the header; a last byte other than
    // '\n' means the previous row was cut short.
    if (!file->LastByteAtOpen()) {
        start = std::string(kHeader) + kRowEnd;
    } else if (*file->LastByteAtOpen() != '\n') {
        start = kRowEnd;
    }
    if (!start.empty() && !file->Append(start, error)) {
        return nullptr;
    }
    return std::unique_ptr<ReadingLog>(new ReadingLog(std::move(file)));
}

bool ReadingLog::Add(const std::string& time, const std::string& port, const DeviceReading& reading,
                     std::string& error) {
    const ReadingResult& values = reading.Result;
    std::string software;
    // The software field stays empty unless both parts are known; a major of 2 and a minor of 5
    // give "2.5".
    if (values.SoftwareMajor && values.SoftwareMinor) {
        // As the window writes it.
        software =
            std::to_string(*values.SoftwareMajor) + "." + std::to_string(*values.SoftwareMinor);
    }
    const std::string row =
        CsvField(time) + "," + CsvField(port) + "," + CsvField(DeviceBytesText(reading.TypeCode)) +
        "," + Number(values.SerialNumber) + "," + Number(values.CircuitVersion) + "," +
        CsvField(software) + "," + CsvField(reading.End.Outcome) + kRowEnd;
    return file_->Append(row, error);
}

}  // namespace read_tool

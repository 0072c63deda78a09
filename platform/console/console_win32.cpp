#include <conio.h>
#include <windows.h>

#include <iostream>
#include <streambuf>
#include <string>

#include "platform/console/console.h"
#include "platform/unicode/utf16.h"

namespace platform {

namespace {

// How many bytes at the end of the text start a UTF-8 sequence that has not ended yet.
std::size_t UnfinishedTail(const std::string& text) {
    // A sequence is at most 4 bytes: its lead byte is among the last 4.
    for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) {
            continue;  // a continuation byte: the lead is further back
        }
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// Writes UTF-8 text to a console as UTF-16 characters. A character split between two writes
// waits for its end.
class ConsoleBuffer : public std::streambuf {
  public:
    explicit ConsoleBuffer(HANDLE console) : Console(console) {}

  protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            Pending += traits_type::to_char_type(c);
            Write();
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        Pending.append(text, static_cast<std::size_t>(count));
        Write();
        return count;
    }

  private:
    void Write() {
        const std::size_t complete = Pending.size() - UnfinishedTail(Pending);
        if (complete == 0) {
            return;
        }
        const std::wstring wide = Utf16FromUtf8(std::string_view(Pending).substr(0, complete));
        Pending.erase(0, complete);
        DWORD written = 0;
        ::WriteConsoleW(Console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    }

    HANDLE Console;
    std::string Pending;
};

// The stream for the standard handle: through the console when it is one, else the C++
// stream as it is (UTF-8 bytes to the file or the pipe).
std::ostream& StreamFor(DWORD which, std::ostream& redirected) {
    const HANDLE handle = ::GetStdHandle(which);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) {
        return redirected;
    }
    // Neither is ever destroyed: the streams serve until the program's very end.
    auto* buffer = new ConsoleBuffer(handle);
    return *new std::ostream(buffer);
}

}  // namespace

bool ConsoleKeyPressed() {
    return _kbhit() != 0;
}

std::ostream& ConsoleOut() {
    static std::ostream& stream = StreamFor(STD_OUTPUT_HANDLE, std::cout);
    return stream;
}

std::ostream& ConsoleErr() {
    static std::ostream& stream = StreamFor(STD_ERROR_HANDLE, std::cerr);
    return stream;
}

}  // namespace platform

#pragma once

#include <ostream>

namespace platform {

// True when a key press waits at the program's console, unread. A program without a console
// finds no key.
bool ConsoleKeyPressed();

// The program's standard output and standard error for UTF-8 text. Where the stream is a
// Windows console, the text goes through the console's wide-character interface, so that every
// accent shows whatever the console's code page (850, 1252, 65001); a stream redirected to a
// file or a pipe, and every stream elsewhere, receives the UTF-8 bytes as they are.
std::ostream& ConsoleOut();
std::ostream& ConsoleErr();

}  // namespace platform

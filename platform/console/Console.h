#pragma once

namespace platform {

// True when a key press waits at the program's console, unread. A program without a console
// finds no key.
bool ConsoleKeyPressed();

}  // namespace platform

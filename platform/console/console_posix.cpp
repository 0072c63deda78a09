#include <iostream>

#include "platform/console/console.h"

namespace platform {

bool ConsoleKeyPressed() {
    // The Linux programs never wait for a key: a terminal's input belongs to the shell or to
    // the program's own options, not to an interrupted connection attempt.
    return false;
}

// A terminal takes UTF-8 as it is.
std::ostream& ConsoleOut() {
    return std::cout;
}

std::ostream& ConsoleErr() {
    return std::cerr;
}

}  // namespace platform

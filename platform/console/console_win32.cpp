#include <conio.h>

#include "platform/console/Console.h"

namespace platform {

bool ConsoleKeyPressed() {
    return _kbhit() != 0;
}

}  // namespace platform

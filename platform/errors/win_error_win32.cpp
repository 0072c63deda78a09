#include <windows.h>

#include "platform/errors/WinError.h"

namespace platform {

WinError LastSystemError() {
    return ::GetLastError();
}

}  // namespace platform

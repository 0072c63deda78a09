#pragma once

#include <string>

#include "platform/serial/serial_port.h"

namespace platform {

// Serial ports of a Windows machine: the system's own COM ports, opened exclusively by their
// path "\\.\COMn". Every failure is the system's own error code, unchanged.
class Win32SerialBackend : public SerialBackend {
  public:
    OpenResult Open(const std::string& path) override;
};

}  // namespace platform

#pragma once

#include <memory>
#include <utility>

#include "platform/serial/forwarding_serial.h"

namespace test_support {

// A port of a test's decorating backend: every call passes on to the opened port, and the
// overrides find their backend, where the state the ports share lives, as owner_.
template <class Owner>
class DecoratedPort : public platform::ForwardingSerialPort {
  public:
    DecoratedPort(std::unique_ptr<platform::SerialPort> inner, Owner& owner)
        : ForwardingSerialPort(std::move(inner)), owner_(owner) {}

  protected:
    Owner& owner_;
};

// A backend that opens through another one and puts each port it opens in Owner::Port, a
// DecoratedPort<Owner> overriding only the calls the test changes or watches.
template <class Owner>
class DecoratingBackend : public platform::ForwardingSerialBackend {
  public:
    using ForwardingSerialBackend::ForwardingSerialBackend;

  protected:
    std::unique_ptr<platform::SerialPort> Wrap(
        std::unique_ptr<platform::SerialPort> port) override {
        return std::make_unique<typename Owner::Port>(std::move(port), static_cast<Owner&>(*this));
    }
};

}  // namespace test_support

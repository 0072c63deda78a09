#pragma once

#include "platform/serial/serial_port.h"

namespace contract {

// The line settings the device link gives the port: 9600 bit/s, 8 data bits, even parity checked
// on reception, 1 stop bit, DTR low, RTS high.
inline platform::Dcb LinkDcb() {
    platform::Dcb dcb;
    dcb.DCBlength = 28;
    dcb.BaudRate = 9600;
    dcb.fBinary = 1;
    dcb.fParity = 1;
    dcb.fDtrControl = platform::kDtrControlDisable;
    dcb.fRtsControl = platform::kRtsControlEnable;
    dcb.XonLim = 100;
    dcb.XoffLim = 100;
    dcb.ByteSize = 8;
    dcb.Parity = platform::kParityEven;
    dcb.StopBits = platform::kStopBitsOne;
    dcb.XonChar = 0x01;
    dcb.XoffChar = 0x02;
    dcb.ErrorChar = 0x04;
    dcb.EvtChar = 0x03;
    return dcb;
}

// The device link's time-outs: a one-byte read gives up after 100 * 1 + 1000 ms.
inline constexpr platform::CommTimeouts kLinkTimeouts{500, 100, 1000, 100, 1000};
inline constexpr uint32_t kOneByteReadTimeoutMs = 100 * 1 + 1000;

}  // namespace contract

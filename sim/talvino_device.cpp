/*
 * Models the device one PC byte at a time. Receive routes each byte by state to Command, to the
 * parameter collector or to the Ack handshake. Command and Execute queue answer characters through
 * QueueHex, and SendNextCharacter releases one per Ack. Every outgoing byte passes Emit, which
 * applies the stop and hang-up faults and counts it.
 */
#include "sim/talvino_device.h"

#include <utility>

#include "platform/strings/strings.h"

namespace sim {
namespace {

constexpr size_t kParameterLength = 4;  // a 16-bit parameter travels as 4 hex characters
constexpr size_t kTypeCodeLength = 3;   // characters of the type code
constexpr char kTypePad = ' ';          // sent in place of a missing type code character

struct SpeedCode {
    uint16_t Code;
    uint32_t Rate;  // bit/s
};

// The speed codes the device understands (repeated from the link on purpose, as its other
// protocol constants are: see TalvinoDevice).
constexpr SpeedCode kSpeedCodes[] = {
    {1665, 4800}, {832, 9600},  {554, 14400}, {416, 19200}, {207, 38400},
    {142, 56000}, {138, 57600}, {68, 115200}, {61, 128000}, {30, 256000},
};

}  // namespace

// Memory is zero-filled to kMemorySize in the initializer before the setters run, since both write
// into it by index.
TalvinoConfig::TalvinoConfig() : Memory(kMemorySize, 0) {
    SetSerialNumber(kDefaultSerialNumber);
    SetSoftwareVersion(kDefaultSoftwareMajor, kDefaultSoftwareMinor);
}

// Stores the least significant byte first: 0x12345678 lands as 78, 56, 34, 12 at 1016 to 1019.
void TalvinoConfig::SetSerialNumber(uint32_t serialNumber) {
    for (size_t i = 0; i < 4; ++i) {
        Memory[kSerialNumberAddress + i] = static_cast<uint8_t>(serialNumber >> (8 * i));
    }
}

uint32_t TalvinoConfig::SerialNumber() const {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(Memory[kSerialNumberAddress + i]) << (8 * i);
    }
    return value;
}

void TalvinoConfig::SetSoftwareVersion(uint8_t major, uint8_t minor) {
    Memory[kSoftwareMajorAddress] = major;
    Memory[kSoftwareMinorAddress] = minor;
}

TalvinoDevice::TalvinoDevice(TalvinoConfig config, TalvinoFaults faults)
    : config_(std::move(config)), faults_(faults) {
    // A config with a shorter or longer Memory is zero-padded or cut to kMemorySize, so every
    // 16-bit address Execute reads starts out inside it.
    config_.Memory.resize(TalvinoConfig::kMemorySize, 0);
}

uint32_t TalvinoDevice::RateOfSpeedCode(uint16_t code) {
    for (const SpeedCode& entry : kSpeedCodes) {
        if (entry.Code == code) {
            return entry.Rate;
        }
    }
    return 0;
}

std::vector<uint8_t> TalvinoDevice::Receive(uint8_t byteFromPc) {
    std::vector<uint8_t> out;
    // Also checked before the byte is handled, so a HangUpAfter of 0 drops the line at the first
    // byte, although Emit never ran.
    if (faults_.HangUpAfter && bytesSent_ >= *faults_.HangUpAfter) {
        hungUp_ = true;
    }
    if (hungUp_ || faults_.Silent) {
        return out;
    }
    switch (state_) {
        case State::AwaitAck:
            if (byteFromPc == kAck) {
                SendNextCharacter(out);
                return out;
            }
            // The PC gave up on the answer: what it sends now is a new command.
            pending_.clear();
            state_ = State::Command;
            Command(byteFromPc, out);
            return out;
        case State::Parameter:
            // Characters are kept unchecked until the fourth arrives. Even a command byte counts
            // as one, and Execute judges them all.
            parameter_.push_back(static_cast<char>(byteFromPc));
            if (parameter_.size() == kParameterLength) {
                state_ = State::Command;
                Execute(out);
            }
            return out;
        case State::Command:
            Command(byteFromPc, out);
            return out;
    }
    return out;
}

void TalvinoDevice::Command(uint8_t byte, std::vector<uint8_t>& out) {
    if (byte == kCmdConnect) {
        if (faults_.RefuseConnection) {
            Emit(kRepRefused, out);
            return;
        }
        if (faults_.StrayConnectionReply) {
            Emit(*faults_.StrayConnectionReply, out);
            return;
        }
        connected_ = true;
        Emit(kRepAccepted, out);
        return;
    }
    if (!connected_) {
        return;  // a device that is not connected listens for the connection request only
    }
    switch (byte) {
        case kCmdReadType:
            // The type code goes out as the hex of each character, padded with blanks or cut to
            // three: W38 queues the six characters 573338.
            for (size_t i = 0; i < kTypeCodeLength; ++i) {
                QueueHex(static_cast<uint8_t>(i < config_.TypeCode.size() ? config_.TypeCode[i]
                                                                          : kTypePad));
            }
            SendNextCharacter(out);
            return;
        case kCmdReadCircuitVersion:
            QueueHex(config_.CircuitVersion);
            SendNextCharacter(out);
            return;
        case kCmdReadMemory:
        case kCmdSetSpeed:
            command_ = byte;
            parameter_.clear();
            state_ = State::Parameter;
            return;
        case kCmdEnd:
            Emit(kEndAnswer, out);
            connected_ = false;
            return;
        default:
            return;  // unknown commands are ignored
    }
}

void TalvinoDevice::Execute(std::vector<uint8_t>& out) {
    uint32_t value = 0;
    // Builds the value high digit first: 03F8 gives 1016, the lowest serial number byte. The state
    // is already Command, so a garbled parameter leaves the device ready for the next command.
    for (char c : parameter_) {
        const int digit = platform::HexDigitValue(c);
        if (digit < 0) {
            return;  // a garbled parameter: the command is dropped without an answer
        }
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    if (command_ == kCmdReadMemory) {
        // Memory shorter than the address space reads as zero there.
        QueueHex(value < config_.Memory.size() ? config_.Memory[value] : 0);
        SendNextCharacter(out);
        return;
    }
    // Speed change.
    const uint32_t rate = RateOfSpeedCode(static_cast<uint16_t>(value));
    // A refusal leaves lineRate_ unchanged. On success, both answer bytes are emitted before the
    // rate switches.
    if (faults_.RefuseSpeedChange || rate == 0) {
        Emit(kRepRefused, out);
        return;
    }
    Emit(kAck, out);
    Emit(kAfterSpeedAck, out);
    lineRate_ = rate;
}

void TalvinoDevice::QueueHex(uint8_t value) {
    const char* digits = faults_.LowerCaseHex ? "0123456789abcdef" : "0123456789ABCDEF";
    pending_.push_back(static_cast<uint8_t>(digits[value >> 4]));
    pending_.push_back(static_cast<uint8_t>(digits[value & 0x0F]));
}

// Called once per Ack. A character goes out and the device waits for the next Ack. The Ack after
// the last character finds pending_ empty and ends the answer.
void TalvinoDevice::SendNextCharacter(std::vector<uint8_t>& out) {
    if (pending_.empty()) {
        state_ = State::Command;  // the Ack of the last character ends the answer
        return;
    }
    Emit(pending_.front(), out);
    pending_.pop_front();
    state_ = State::AwaitAck;
}

void TalvinoDevice::Emit(uint8_t byte, std::vector<uint8_t>& out) {
    if (hungUp_) {
        return;
    }
    // A byte swallowed here is not counted, yet callers go on as if it had gone out.
    // SendNextCharacter still pops it and waits for an Ack.
    if (faults_.StopAnsweringAfter && bytesSent_ >= *faults_.StopAnsweringAfter) {
        return;
    }
    out.push_back(byte);
    ++bytesSent_;
    // Checked after counting, so the byte that reaches the limit still goes out: with HangUpAfter
    // 3, the third byte is sent and then the line drops.
    if (faults_.HangUpAfter && bytesSent_ >= *faults_.HangUpAfter) {
        hungUp_ = true;
    }
}

}  // namespace sim

/*
 * Runs one reading of a device as a state machine advanced one step per timer tick. Start switches
 * off the three buttons, clears the result and sets the timer to the read period. Each Tick does
 * the work of ReadStep and moves it on. A tick never ends a reading itself: it stops the timer and
 * posts a message, and the window's handler then calls ReadFailed or ReadDone. Those report the
 * end, switch the buttons back on, record the outcome and return to port watching through
 * EnterPortWatch. While idle, the same timer runs at the slower watch period and decides whether
 * the read button may be enabled.
 */
#include "reading/reading_sequence.h"

#include "platform/strings/strings.h"
#include "reading/reading_texts.h"

namespace rt = reading_texts;

ReadingSequence::ReadingSequence(CW38& link, PortSearch& ports, ReadingView& view)
    : link_(link), ports_(ports), view_(view) {}

void ReadingSequence::Start() {
    // The buttons go off first, so the user cannot change port or language or start a second
    // reading while the steps run; only ReadFailed and ReadDone switch them back on.
    view_.SetButtonEnabled(ReadingButton::ButtonConfigPort, false);
    view_.SetButtonEnabled(ReadingButton::ButtonChoixLangue, false);
    view_.SetButtonEnabled(ReadingButton::ButtonLectureInfo, false);
    ReadStep = kStepConnect;
    // Clears every value of an earlier reading, so each optional field of the result can only be
    // set by this reading's own steps.
    result_ = ReadingResult{};
    result_.Outcome = ReadingOutcome::Running;
    view_.SetTimerInterval(kReadIntervalMs);
    view_.SetTimerEnabled(true);
}

void ReadingSequence::Tick() {
    switch (ReadStep) {
        case kStepIdle:
            WatchPorts();
            return;
        case kStepConnect:
            // No device yet is not an error: the next tick tries again, for as long as it takes.
            if (link_.Connect(kConnectTimeoutSeconds) != 0) {
                return;
            }
            Append(rt::kConnected);
            view_.AppendLine(rt::kBlankLine);
            ReadStep = kStepCheckType;
            return;
        case kStepCheckType: {
            Append(rt::kCheckingType);
            const LinkResult checked = link_.CheckDeviceType();
            // A wrong device gets its own reason rather than a transfer error, so ReadFailed shows
            // the box naming the device.
            if (checked == ErrWrongDevice) {
                result_.LinkFailure = checked;
                view_.SetTimerEnabled(false);
                view_.PostReadFailed(kReasonWrongDevice);
                return;
            }
            // A type that could not be read says nothing about the device: not accepted.
            if (checked != 0) {
                FailTransfer(checked);
                return;
            }
            view_.AppendLine(platform::Format(Text(rt::kTypeAccepted), DeviceName()));
            view_.AppendLine(rt::kBlankLine);
            ReadStep = kStepSerialNumber;
            return;
        }
        case kStepSerialNumber: {
            uint32_t serial = 0;
            // On failure nothing is stored, so the values still empty in Result show which step
            // ended the reading.
            if (const LinkResult r = link_.ReadSerialNumber(serial); r != 0) {
                FailTransfer(r);
                return;
            }
            result_.SerialNumber = serial;
            view_.AppendLine(platform::Format(Text(rt::kSerialNumber), serial));
            ReadStep = kStepCircuitVersion;
            return;
        }
        case kStepCircuitVersion: {
            int32_t version = 0;
            if (const LinkResult r = link_.ReadCircuitVersion(version); r != 0) {
                FailTransfer(r);
                return;
            }
            // The link gives signed values and they are kept and printed as unsigned: a version of
            // -1 would appear as 4294967295.
            result_.CircuitVersion = static_cast<uint32_t>(version);
            view_.AppendLine(
                platform::Format(Text(rt::kCircuitVersion), static_cast<uint32_t>(version)));
            ReadStep = kStepSoftwareVersion;
            return;
        }
        case kStepSoftwareVersion: {
            int32_t major = 0;
            int32_t minor = 0;
            if (const LinkResult r = link_.ReadSoftwareVersion(major, minor); r != 0) {
                FailTransfer(r);
                return;
            }
            result_.SoftwareMajor = static_cast<uint32_t>(major);
            result_.SoftwareMinor = static_cast<uint32_t>(minor);
            view_.AppendLine(platform::Format(Text(rt::kSoftwareVersion),
                                              static_cast<uint32_t>(major),
                                              static_cast<uint32_t>(minor)));
            // kStepFinish has no case of its own, so the next tick lands in default.
            ReadStep = kStepFinish;
            return;
        }
        // Reached by kStepFinish and by any value with no case, including values past it.
        default:
            Finish();
            return;
    }
}

void ReadingSequence::WatchPorts() {
    // Only a change in the port search acts; between changes the read button keeps whatever state
    // it has.
    if (!ports_.PortChanged()) {
        return;
    }
    if (ports_.HasPort()) {
        // A reading goes only to a port the user can be taken to have chosen: the maker's
        // adapter, or the port confirmed in the dialog. The search's fallback to the first port,
        // once the chosen one has vanished, may be a modem or the system's console; it waits
        // for the user to confirm it, as at start-up.
        const bool chosen = ports_.IsMakerAdapter() || ports_.PortNumber == confirmedPort_;
        view_.SetButtonEnabled(ReadingButton::ButtonLectureInfo, chosen);
        // The link follows the search even while the button stays off, so the number is already
        // set if the user then confirms the port.
        link_.SetPortNumber(ports_.GetPortNumber());
    } else {
        view_.SetButtonEnabled(ReadingButton::ButtonLectureInfo, false);
    }
}

void ReadingSequence::PortConfirmed() {
    // Kept so that WatchPorts later treats a fallback to this same port as the user's choice.
    confirmedPort_ = ports_.GetPortNumber();
    link_.SetPortNumber(confirmedPort_);
    view_.SetButtonEnabled(ReadingButton::ButtonLectureInfo, true);
}

void ReadingSequence::Finish() {
    Append(rt::kTransmissionDone);
    link_.Disconnect();
    // Stopped before the post, so no tick runs until the handler has finished.
    view_.SetTimerEnabled(false);
    view_.AppendLine(rt::kBlankLine);
    view_.PostReadDone();
}

void ReadingSequence::FailTransfer(LinkResult result) {
    // LinkFailure keeps the link's own code for Result; the view gets only the general transfer
    // reason.
    result_.LinkFailure = result;
    view_.SetTimerEnabled(false);
    view_.PostReadFailed(kReasonTransferError);
}

void ReadingSequence::ReadFailed(uint32_t reason) {
    // Disconnects for every reason, because a failure posted by a tick leaves the connection as it
    // was.
    link_.Disconnect();
    view_.AppendLine(rt::kBlankLine);
    std::string box;
    switch (reason) {
        case kReasonWrongDevice:
            Append(rt::kWrongDeviceTitle);
            box = platform::Format(Text(rt::kWrongDeviceMessage), DeviceName(), DeviceName());
            break;
        case kReasonTransferError:
            Append(rt::kTransferErrorTitle);
            box = Text(rt::kTransferErrorMessage);
            break;
        case kReasonWrongSerial:
            Append(rt::kWrongSerialTitle);
            break;
        case kReasonEepromError:
            Append(rt::kEepromErrorTitle);
            box = Text(rt::kEepromErrorMessage);
            break;
        // An unknown reason adds no title line and shows only the general message.
        default:
            box = Text(rt::kGeneralErrorMessage);
            break;
    }
    view_.Beep(kBeepIconHand);
    // An empty box, as for kReasonWrongSerial, means no modal box, only the title line and the
    // beep.
    if (!box.empty()) {
        view_.ShowError(box);
    }
    EnableButtons();
    // Set only after ShowError has returned, so the outcome changes once the user has closed the
    // box.
    result_.Outcome = ReadingOutcome::Failed;
    result_.FailureReason = reason;
    EnterPortWatch();
}

void ReadingSequence::ReadDone() {
    view_.Beep(kBeepOk);
    Append(rt::kDoneFirst);
    view_.AppendLine(rt::kBlankLine);
    view_.AppendLine(rt::kSeparator);
    view_.AppendLine(platform::Format(Text(rt::kDoneLast), DeviceName()));
    EnableButtons();
    result_.Outcome = ReadingOutcome::Done;
    EnterPortWatch();
}

void ReadingSequence::EnterPortWatch() {
    // ReadStep returns to idle only here, so a step left in place by FailTransfer is dropped when
    // the handler runs.
    ReadStep = kStepIdle;
    view_.SetTimerInterval(kWatchIntervalMs);
    view_.SetTimerEnabled(true);
}

void ReadingSequence::EnableButtons() {
    view_.SetButtonEnabled(ReadingButton::ButtonConfigPort, true);
    view_.SetButtonEnabled(ReadingButton::ButtonChoixLangue, true);
    view_.SetButtonEnabled(ReadingButton::ButtonLectureInfo, true);
}

void ReadingSequence::Append(const TextPair& text) {
    view_.AppendLine(Text(text));
}

const char* ReadingSequence::Text(const TextPair& text) const {
    // Chosen again on every call, so a change of language affects only the lines written after it.
    return text.In(view_.Language());
}

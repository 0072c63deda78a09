/*
 * Stands in for a window's message loop: TickThenDeliver runs one tick and then drains the queue
 * oldest first, and DeliverMessage routes each of the two message numbers to ReadFailed or
 * ReadDone.
 */
#include "reading/windowless_reading.h"

PostedMessage PostedMessages::Take() {
    const PostedMessage message = queue_.front();
    queue_.pop_front();
    return message;
}

std::vector<uint32_t> PostedMessages::Numbers() const {
    std::vector<uint32_t> numbers;
    for (const PostedMessage& message : queue_) {
        numbers.push_back(message.Number);
    }
    return numbers;
}

void DeliverMessage(ReadingSequence& sequence, const PostedMessage& message) {
    if (message.Number == WM_READ_FAILED) {
        sequence.ReadFailed(message.WParam);
    } else if (message.Number == WM_READ_DONE) {
        sequence.ReadDone();
    }
}

void TickThenDeliver(ReadingSequence& sequence, PostedMessages& messages,
                     const std::function<void(const PostedMessage&)>& beforeEach) {
    sequence.Tick();
    // Loops until the queue is empty, so a message posted during a delivery is also delivered
    // within this call.
    while (!messages.Empty()) {
        const PostedMessage message = messages.Take();
        if (beforeEach) {
            beforeEach(message);
        }
        DeliverMessage(sequence, message);
    }
}

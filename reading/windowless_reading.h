#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "reading/reading_sequence.h"

// A reading without a window (talvino-read, tests, benchmarks): the messages the sequence posts
// wait in a queue of their own, as in a window's message queue, and are handed to the sequence
// once the tick that posted them has returned.

struct PostedMessage {
    uint32_t Number = 0;  // WM_READ_FAILED or WM_READ_DONE
    uint32_t WParam = 0;  // the reason of WM_READ_FAILED
};

class PostedMessages {
  public:
    void Post(uint32_t number, uint32_t wParam) { queue_.push_back({number, wParam}); }
    bool Empty() const { return queue_.empty(); }
    // The oldest message, taken out of the queue; the queue must not be empty.
    PostedMessage Take();
    void Clear() { queue_.clear(); }
    // The numbers of the messages waiting, oldest first.
    std::vector<uint32_t> Numbers() const;

  private:
    std::deque<PostedMessage> queue_;
};

// Hands one message to the sequence's handler, as the main window's dispatch does.
void DeliverMessage(ReadingSequence& sequence, const PostedMessage& message);

// One timer tick, then every message it posted, in order; beforeEach, when given, runs before
// each message is delivered.
void TickThenDeliver(ReadingSequence& sequence, PostedMessages& messages,
                     const std::function<void(const PostedMessage&)>& beforeEach = {});

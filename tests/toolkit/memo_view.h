#pragma once

#include <string>
#include <vector>

#include "platform/toolkit/toolkit.h"

namespace test_support {

// What a memo's native control shows: its lines (one empty line when it shows nothing), and its
// vertical scroll bar.
struct MemoView {
    std::vector<std::string> Lines;
    bool Scrollable = false;  // the lines overflow the control
    bool AtBottom = false;    // the scroll bar stands at its end: the last line is in view
};

MemoView ViewOf(const platform::TMemo& memo);

}  // namespace test_support

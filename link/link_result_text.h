#pragma once

#include <string>

#include "link/Com_w38_v1_2.h"

// A link result for people: "0", "100002 ErrNoReply", "1167" (a system error code, as it is).
std::string LinkResultText(LinkResult result);

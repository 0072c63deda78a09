#include "platform/signals/signals.h"

namespace platform {

// A Windows process that ends, however it ends (Ctrl-C, its console closed, killed), has its
// handles closed by the system, its COM ports with them: nothing stays held after it, so the
// console's default handling is kept and nothing runs before the end.
void ExitOnEndingSignals(void (*)()) {}

}  // namespace platform

#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "reading/language.h"
#include "reading/reading_sequence.h"
#include "reading/windowless_reading.h"

namespace read_tool {

// The reading sequence's window, on a terminal: the lines go to standard output (unless the
// result is wanted as JSON), error boxes to standard error, no sound, and the two messages
// queued for the driver to hand back right after the tick.
class TerminalView : public ReadingView {
  public:
    TerminalView(std::ostream& out, std::ostream& err, LanguageIndex language, bool printLines);

    void AppendLine(const std::string& line) override;
    void SetButtonEnabled(ReadingButton, bool) override {}
    void SetTimerInterval(uint32_t) override {}
    void SetTimerEnabled(bool enabled) override { TimerEnabled = enabled; }
    void PostReadFailed(uint32_t reason) override { Posted.Post(WM_READ_FAILED, reason); }
    void PostReadDone() override { Posted.Post(WM_READ_DONE, 0); }
    void Beep(uint32_t) override {}
    void ShowError(const std::string& text) override;
    LanguageIndex Language() const override { return language_; }

    PostedMessages Posted;
    bool TimerEnabled = false;
    std::string ErrorText;  // the last error box, on one line

  private:
    std::ostream& out_;
    std::ostream& err_;
    LanguageIndex language_;
    bool printLines_;
};

}  // namespace read_tool

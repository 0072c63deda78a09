/*
 * Implements the reading sequence's view on a terminal: lines print only when printLines is set,
 * and error boxes go to standard error on one line, kept in ErrorText.
 */
#include "app/read/terminal_view.h"

#include "app/read/read_output.h"
#include "app/read/talvino_read.h"

namespace read_tool {

TerminalView::TerminalView(std::ostream& out, std::ostream& err, LanguageIndex language,
                           bool printLines)
    : out_(out), err_(err), language_(language), printLines_(printLines) {}

void TerminalView::AppendLine(const std::string& line) {
    if (printLines_) {
        out_ << line << '\n' << std::flush;
    }
}

void TerminalView::ShowError(const std::string& text) {
    // ErrorText keeps only the latest error box; each call replaces it.
    ErrorText = OneLine(text);
    err_ << kProgramName << ": " << ErrorText << '\n' << std::flush;
}

}  // namespace read_tool

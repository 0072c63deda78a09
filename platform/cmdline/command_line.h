#pragma once

#include <functional>
#include <string>
#include <vector>

// A command line read against a table of options. An option is a flag ("--json") or takes one
// value, given as the next argument ("--port 7") or after an equals sign ("--port=7"). Every
// argument must be an option of the table: there are no plain arguments.
namespace platform {

struct CommandOption {
    // The names that select the option: "--port", or "--help" and "-h".
    std::vector<std::string> Names;
    // Whether the option takes a value.
    bool TakesValue = false;
    // Takes the value (empty for a flag); gives the reason when the value is refused, else "".
    std::function<std::string(const std::string& value)> Take;
};

// An option without a value that sets target.
CommandOption FlagOption(std::vector<std::string> names, bool& target);

// Reads the arguments in order, handing each option's value to its Take. Gives "" when every
// argument was taken, else the reason of the first that was not, in one line: "unknown option
// '--bogus'", "option --port needs a value", "option --json takes no value", "unexpected
// argument 'x'", or what Take said.
std::string ParseCommandLine(const std::vector<std::string>& args,
                             const std::vector<CommandOption>& table);

}  // namespace platform

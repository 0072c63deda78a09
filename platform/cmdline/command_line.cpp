/*
 * Walks the arguments once and matches each to a table option by any of its names. It takes the
 * value inline or from the next argument and hands it to the option's Take. The first problem ends
 * the walk and returns its reason.
 */
#include "platform/cmdline/command_line.h"

#include <algorithm>
#include <optional>

namespace platform {

CommandOption FlagOption(std::vector<std::string> names, bool& target) {
    // Captures target by reference, so the bool must outlive the table that holds this option.
    return {std::move(names), false, [&target](const std::string&) {
                target = true;
                return std::string();
            }};
}

std::string ParseCommandLine(const std::vector<std::string>& args,
                             const std::vector<CommandOption>& table) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Only names starting with "--" are split at '='. So "-p=3" is looked up whole and refused
        // as an unknown option.
        if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto option = std::find_if(table.begin(), table.end(), [&](const CommandOption& o) {
            return std::find(o.Names.begin(), o.Names.end(), name) != o.Names.end();
        });
        if (option == table.end()) {
            if (name.rfind('-', 0) == 0) {
                return "unknown option '" + name + "'";
            }
            return "unexpected argument '" + args[i] + "'";
        }
        std::string value;
        if (!option->TakesValue) {
            if (inlineValue) {
                return "option " + name + " takes no value";
            }
        } else if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            // The next argument becomes the value even when it looks like an option, and it is not
            // then read as an option itself.
            value = args[++i];
        } else {
            return "option " + name + " needs a value";
        }
        if (std::string refused = option->Take(value); !refused.empty()) {
            return refused;
        }
    }
    return "";
}

}  // namespace platform

#include "reading/port_search.h"

#include <string_view>

#include "platform/portname/port_name.h"
#include "platform/registry/registry.h"
#include "platform/strings/strings.h"

namespace {

bool Contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

}  // namespace

PortSearch::PortSearch(platform::RegistrySource& registry) : registry_(registry) {
    PortList.SetCaseSensitive(true);
    PortList.SetSorted(true);
    PortList.SetDuplicates(platform::TDuplicates::dupIgnore);
}

int32_t PortSearch::PortNumberFromName(const std::string& text) {
    // Trimmed of control characters and blanks; only the prefix is looked for in the
    // upper-cased text, so ASCII upper-casing finds what the locale's would.
    const std::string upper = platform::UpperCase(platform::Trim(text));
    const std::size_t at = upper.find(platform::kComPrefix);
    // Without the prefix the number is looked for from the third character on.
    constexpr std::size_t kTailWithoutPrefix = 2;
    const std::size_t tailStart =
        at == std::string::npos ? kTailWithoutPrefix : at + platform::kComPrefix.size();
    // An empty tail (nothing after the prefix, or a short name without it) holds no digit and
    // so names no port.
    if (tailStart >= upper.size()) {
        return 0;
    }
    // The number ends at the first byte that is no digit: "COM4 : KELDRAN" is port 4.
    return platform::LeadingComNumber(std::string_view(upper).substr(tailStart));
}

bool PortSearch::SearchPorts() {
    // Declared in this order so that the registry object is freed first, then the list, on every
    // way out.
    platform::TStringList valueNames;
    platform::TRegistry registry(registry_, platform::kKeyRead);
    const int32_t previousNumber = PortNumber;
    PortList.Clear();

    registry.SetRootKey(platform::kHkeyLocalMachine);
    if (!registry.KeyExists(kSerialPortsKey)) {
        PortNumber = 0;
        return true;
    }
    registry.OpenKeyReadOnly(kSerialPortsKey);
    platform::TRegKeyInfo info;
    if (!registry.GetKeyInfo(info)) {
        PortNumber = 0;
        return false;
    }
    registry.GetValueNames(valueNames);
    for (int i = 0; i < valueNames.Count(); ++i) {
        const std::string& name = valueNames[i];
        const platform::TRegDataType type = registry.GetDataType(name);
        if (type != platform::TRegDataType::rdString &&
            type != platform::TRegDataType::rdExpandString) {
            continue;
        }
        std::string entry = registry.ReadString(name);
        if (Contains(name, kMakerDriverWord)) {
            entry += kMakerSeparator;
            entry += kMakerWord;
        }
        PortList.Add(entry);
    }
    // A key without values, or with values of other types only, lists no port.
    if (PortList.Count() == 0) {
        PortNumber = 0;
        return true;
    }

    SelectedIndex = -1;
    int32_t previousMatch = -1;
    for (int32_t i = 0; i < PortList.Count(); ++i) {
        const std::string& entry = PortList[i];
        const bool marked = Contains(entry, kMakerWord);
        if (marked) {
            SelectedIndex = i;
        }
        if (PortNumberFromName(entry) == previousNumber) {
            previousMatch = i;
        }
        if (marked) {
            break;
        }
    }
    if (SelectedIndex == -1) {
        SelectedIndex = previousMatch >= 0 ? previousMatch : 0;
    }
    PortNumber = PortNumberFromName(PortList[SelectedIndex]);
    return true;
}

int32_t PortSearch::GetPortNumber() {
    if (PortNumber <= 0) {
        SearchPorts();
    }
    return PortNumber;
}

bool PortSearch::PortChanged() {
    const int32_t previousNumber = PortNumber;
    if (!SearchPorts()) {
        return false;
    }
    return PortNumber != previousNumber;
}

bool PortSearch::IsMakerAdapter() {
    if (PortNumber <= 0) {
        SearchPorts();
    }
    if (PortNumber == 0) {
        return false;
    }
    return Contains(PortList[SelectedIndex], kMakerWord);
}

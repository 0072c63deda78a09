/*
 * Compares key paths and implements SnapshotKey, which answers from a fixed list of values.
 * QueryInfo reports the count and the longest name and data lengths, or nothing when the key was
 * built unreadable. EnumValueName indexes the list in order, and QueryValue takes the first entry
 * whose name matches ignoring case.
 */
#include "platform/registry/registry_source.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/strings/strings.h"

namespace platform {

namespace {

std::string_view WithoutLeadingBackslash(const std::string& path) {
    std::string_view view(path);
    if (!view.empty() && view.front() == '\\') {
        view.remove_prefix(1);
    }
    return view;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    // Views of different lengths never match; "SerialComm" equals "SERIALCOMM".
    return std::ranges::equal(a, b, [](char x, char y) { return UpperCase(x) == UpperCase(y); });
}

}  // namespace

bool SameKeyPath(const std::string& a, const std::string& b) {
    return SameNameIgnoringCase(WithoutLeadingBackslash(a), WithoutLeadingBackslash(b));
}

SnapshotKey::SnapshotKey(std::vector<SnapshotValue> values, bool infoReadable)
    : values_(std::move(values)), infoReadable_(infoReadable) {}

std::optional<RegKeyInfo> SnapshotKey::QueryInfo() {
    if (!infoReadable_) {
        return std::nullopt;
    }
    RegKeyInfo info;
    // A snapshot has no subkeys, so those fields stay 0.
    info.NumValues = static_cast<uint32_t>(values_.size());
    for (const SnapshotValue& value : values_) {
        // Lengths are the stored strings' sizes: name "COM1" with data "COM10" gives 4 and 5.
        info.MaxValueLen = std::max(info.MaxValueLen, static_cast<uint32_t>(value.name.size()));
        info.MaxDataLen = std::max(info.MaxDataLen, static_cast<uint32_t>(value.data.size()));
    }
    return info;
}

std::optional<std::string> SnapshotKey::EnumValueName(uint32_t index) {
    if (index >= values_.size()) {
        return std::nullopt;
    }
    return values_[index].name;
}

std::optional<RegValue> SnapshotKey::QueryValue(const std::string& name) {
    // Value names, like key names, ignore case.
    const auto found = std::ranges::find_if(values_, [&name](const SnapshotValue& value) {
        return SameNameIgnoringCase(value.name, name);
    });
    // An entry listed but marked not queryable answers like a missing one.
    if (found == values_.end() || !found->queryable) {
        return std::nullopt;
    }
    return RegValue{found->type, found->data};
}

}  // namespace platform

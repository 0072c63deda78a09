// The user port map: entries with fuzzed names and contents are written into a fresh map
// directory and scanned twice. Whatever they hold, a scan lists ports in strictly ascending COM
// order, each from an entry named COM<n> for its number, with an absolute one-line device node
// that its entry names, a driver of letters, digits, '_' and '-', and the data "COM<n>"; the
// second scan (from the entry cache) agrees with the first, and every lookup with the scan.
//
// Input: records of [name length (low 4 bits)] [name] [content length] [content].

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/portmap/posix_port_map.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kNameLengthMask = 0x0F;  // names of up to 15 bytes
constexpr size_t kMaxEntries = 12;        // entries one input may write

// A private root with an empty sysfs and the map directory, removed when the process ends.
struct ScratchRoot {
    fs::path Root;
    ScratchRoot() {
        std::string pattern = std::string(ScratchDirectory()) + "/fuzz-portmap-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            Root = pattern;
            fs::create_directories(Root / "sys");
        }
    }
    ~ScratchRoot() {
        std::error_code ec;
        fs::remove_all(Root, ec);
    }
};

// The number a name gives when it is "COM" and decimal digits only, as the map reads names.
int NumberOfName(std::string_view name) {
    // Digits without a leading zero, so that COM7 and COM07 never name the same port.
    if (name.substr(0, 3) != "COM" || name.size() == 3 || name[3] == '0') {
        return 0;
    }
    long long value = 0;
    for (const char c : name.substr(3)) {
        if (c < '0' || c > '9') {
            return 0;
        }
        value = value * 10 + (c - '0');
        if (value > 2147483647) {
            return 0;
        }
    }
    return static_cast<int>(value);
}

bool IsDriverCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

bool SamePorts(const std::vector<platform::PortInfo>& a, const std::vector<platform::PortInfo>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].comNumber != b[i].comNumber || a[i].deviceNode != b[i].deviceNode ||
            a[i].driver != b[i].driver || a[i].valueName != b[i].valueName ||
            a[i].data != b[i].data) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ScratchRoot scratch;
    if (scratch.Root.empty()) {
        return 0;
    }
    const fs::path mapDir = scratch.Root / "map";
    std::error_code ec;
    fs::remove_all(mapDir, ec);
    fs::create_directory(mapDir);
    ::chmod(mapDir.c_str(), 0700);

    // What was written, by name: the contents a port may come from.
    std::map<std::string, std::string> written;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty() && written.size() < kMaxEntries) {
        const size_t nameLength = static_cast<unsigned char>(input[0]) & kNameLengthMask;
        input.remove_prefix(1);
        const std::string name(input.substr(0, nameLength));
        input.remove_prefix(std::min(nameLength, input.size()));
        const size_t contentLength = input.empty() ? 0 : static_cast<unsigned char>(input[0]);
        input.remove_prefix(input.empty() ? 0 : 1);
        const std::string content(input.substr(0, contentLength));
        input.remove_prefix(std::min(contentLength, input.size()));
        if (name.empty() || name == "." || name == ".." ||
            name.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
            continue;
        }
        std::ofstream(mapDir / name, std::ios::binary) << content;
        written[name] = content;
    }

    platform::PosixPortMap map(scratch.Root / "sys", mapDir, "/dev");
    const std::vector<platform::PortInfo> first = map.Scan();
    const std::vector<platform::PortInfo> second = map.Scan();
    FUZZ_CHECK(SamePorts(first, second));

    int previous = 0;
    for (const platform::PortInfo& port : first) {
        FUZZ_CHECK(port.comNumber > previous);
        previous = port.comNumber;
        FUZZ_CHECK(port.fromUserMap);
        FUZZ_CHECK(port.data == "COM" + std::to_string(port.comNumber));
        FUZZ_CHECK(!port.deviceNode.empty() && port.deviceNode.front() == '/');
        FUZZ_CHECK(port.deviceNode.find_first_of(std::string_view("\n\0", 2)) == std::string::npos);
        FUZZ_CHECK(!port.driver.empty());
        for (const char c : port.driver) {
            FUZZ_CHECK(IsDriverCharacter(c));
        }
        FUZZ_CHECK(port.valueName.rfind("\\Device\\" + port.driver, 0) == 0);
        bool fromAnEntry = false;
        for (const auto& [name, content] : written) {
            fromAnEntry = fromAnEntry || (NumberOfName(name) == port.comNumber &&
                                          content.find(port.deviceNode) != std::string::npos);
        }
        FUZZ_CHECK(fromAnEntry);
        FUZZ_CHECK(map.DeviceNodeFor(port.comNumber) == port.deviceNode);
    }
    if (previous < 2147483647) {
        FUZZ_CHECK(!map.DeviceNodeFor(previous + 1).has_value());
    }
    FUZZ_CHECK(!map.DeviceNodeFor(0).has_value());
    return 0;
}

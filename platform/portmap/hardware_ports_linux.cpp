#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/portmap/port_map_parts_posix.h"
#include "platform/portname/port_name.h"
#include "platform/strings/strings.h"
#include "platform/util/small_file_posix.h"

namespace fs = std::filesystem;

namespace platform::detail {

namespace {

// First COM number of each kernel tty family, and how many ports a family range holds.
constexpr int kUartComBase = 1;         // ttyS<i>   -> COM(1 + i)
constexpr int kUsbSerialComBase = 101;  // ttyUSB<i> -> COM(101 + i)
constexpr int kAcmComBase = 201;        // ttyACM<i> -> COM(201 + i)
constexpr int kAmbaComBase = 301;       // ttyAMA<i> -> COM(301 + i)
constexpr int kFamilyRangeSize = 100;
// Other ttys: COM(1000 + major * 65536 + minor) from the device number, above every family.
constexpr int kDevNumberComBase = 1000;
constexpr long long kDevMinorSpan = 65536;
constexpr long long kMaxDevMajor = 4095;  // the kernel's device majors are 12 bits

// The serial core's `type` attribute for a port slot without a UART behind it.
constexpr std::string_view kPlaceholderUartType = "0";

// Driver names as the system's serial-port key reports them.
constexpr const char* kMakerAdapterDriverName = "Silabser";
constexpr const char* kAcmDriverName = "USBSER";
constexpr const char* kFtdiDriverName = "VCP";

// Index i of "<family><i>", or nothing when the name is of another family.
std::optional<int> FamilyIndex(std::string_view name, std::string_view family) {
    if (name.size() <= family.size() || name.substr(0, family.size()) != family) {
        return std::nullopt;
    }
    const auto index = ParseDecimal(name.substr(family.size()), kFamilyRangeSize - 1);
    if (!index) {
        return std::nullopt;
    }
    return static_cast<int>(*index);
}

// COM(1000 + major * 65536 + minor) from the sysfs `dev` attribute "major:minor".
std::optional<int> ComFromDevNumber(const fs::path& ttyDir) {
    const auto text = ReadSmallFile(ttyDir / "dev", true);
    if (!text) {
        return std::nullopt;
    }
    const std::string_view dev = TrimLineSpace(*text);
    const size_t colon = dev.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto major = ParseDecimal(dev.substr(0, colon), kMaxDevMajor);
    const auto minor = ParseDecimal(dev.substr(colon + 1), kDevMinorSpan - 1);
    if (!major || !minor) {
        return std::nullopt;
    }
    return static_cast<int>(kDevNumberComBase + *major * kDevMinorSpan + *minor);
}

// The stateless COM number rule: kernel names of present ttys do not change when other
// devices come and go, so neither do the numbers.
std::optional<int> HardwareComNumber(const std::string& name, const fs::path& ttyDir) {
    static constexpr std::pair<std::string_view, int> kFamilies[] = {
        {"ttyS", kUartComBase},
        {"ttyUSB", kUsbSerialComBase},
        {"ttyACM", kAcmComBase},
        {"ttyAMA", kAmbaComBase},
    };
    for (const auto& [family, base] : kFamilies) {
        if (const auto index = FamilyIndex(name, family)) {
            return base + *index;
        }
    }
    return ComFromDevNumber(ttyDir);
}

bool IsPlaceholderUart(const fs::path& ttyDir) {
    const auto type = ReadSmallFile(ttyDir / "type", true);
    return type && TrimLineSpace(*type) == kPlaceholderUartType;
}

// Keeps a driver name printable and free of anything that could merge it with its index.
std::string SanitizedDriverName(std::string_view driver) {
    std::string name;
    for (const char c : driver) {
        name += IsDriverNameChar(c) ? c : '_';
    }
    // "ch341" followed by index 0 must not read as "ch34" with index 10.
    if (!name.empty() && name.back() >= '0' && name.back() <= '9') {
        name += '_';
    }
    return name;
}

// Driver name to report and the index written after it in the value name. A UART keeps the
// PC's habit of Serial<n-1> for COMn; adapters count from the start of their family range.
std::pair<std::string, std::string> HardwareNaming(const std::string& ttyName,
                                                   const std::string& kernelDriver, int com) {
    const auto indexFrom = [com](int base) {
        return (com >= base && com < base + kFamilyRangeSize) ? com - base : com;
    };
    if (kernelDriver == "cdc_acm") {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%03d", indexFrom(kAcmComBase));
        return {kAcmDriverName, digits};
    }
    if (kernelDriver == "cp210x") {
        return {kMakerAdapterDriverName, std::to_string(indexFrom(kUsbSerialComBase))};
    }
    if (kernelDriver == "ftdi_sio") {
        return {kFtdiDriverName, std::to_string(indexFrom(kUsbSerialComBase))};
    }
    // The kernel's USB serial core names all its ttys ttyUSB; other ttys are UARTs.
    const std::string sanitized = SanitizedDriverName(kernelDriver);
    if (ttyName.starts_with("ttyUSB") && !sanitized.empty()) {
        return {sanitized, std::to_string(indexFrom(kUsbSerialComBase))};
    }
    return {kUartDriverName, std::to_string(com - kUartComBase)};
}

}  // namespace

void ScanHardware(const fs::path& sysfsRoot, const fs::path& devRoot,
                  std::map<int, PortInfo>& ports) {
    std::error_code ec;
    fs::directory_iterator it(sysfsRoot / "class" / "tty", ec);
    std::vector<std::string> names;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    // Name order makes the survivor of a COM number clash (odd device numbers) deterministic.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const fs::path ttyDir = sysfsRoot / "class" / "tty" / name;
        if (!fs::exists(ttyDir / "device", ec) || IsPlaceholderUart(ttyDir)) {
            continue;  // virtual consoles, ptmx, broken links, UART slots without a UART
        }
        const auto com = HardwareComNumber(name, ttyDir);
        if (!com || ports.count(*com) != 0) {
            continue;
        }
        const fs::path driverLink = fs::read_symlink(ttyDir / "device" / "driver", ec);
        const std::string kernelDriver = ec ? std::string() : driverLink.filename().string();
        auto [driver, index] = HardwareNaming(name, kernelDriver, *com);
        PortInfo port;
        port.comNumber = *com;
        port.valueName = kValueNamePrefix + driver + index;
        port.data = ComName(*com);
        port.deviceNode = (devRoot / name).string();
        port.driver = std::move(driver);
        ports.emplace(*com, std::move(port));
    }
}

}  // namespace platform::detail

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>

#include "platform/diagnose/Diagnose.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// USB id of the maker's adapter (driver cp210x).
constexpr std::string_view kMakerUsbId = "10c4:ea60";
// The kernel module that serves the maker's adapter.
constexpr std::string_view kMakerModule = "cp210x";
// Other common serial chips, recognised even when no driver holds them.
constexpr std::string_view kKnownSerialChips[] = {
    "0403:6001",  // FT232R
    "0403:6015",  // FT-X series
    "1a86:7523",  // CH340
    "067b:2303",  // PL2303
};
// The driver bound to an interface that a program claimed through the USB file system.
constexpr std::string_view kUsbfsDriver = "usbfs";
// The modem driver of the kernel, not a USB serial core driver, yet a serial port.
constexpr std::string_view kAcmDriver = "cdc_acm";
// The braille-display service that claims generic serial chips, and its command name.
constexpr std::string_view kBrlttyName = "brltty";
// The modem probing service, by command name.
constexpr std::string_view kModemManagerName = "ModemManager";
// Our rule that opens the maker's adapter to the user at the seat.
constexpr const char* kAdapterRuleName = "70-talvino-adapter.rules";
// Where udev rules live, the folder whose file wins a name first.
constexpr const char* kRuleFolders[] = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                        "/usr/local/lib/udev/rules.d", "/usr/lib/udev/rules.d",
                                        "/lib/udev/rules.d"};
// Largest sysfs or /proc attribute we read, in bytes.
constexpr size_t kMaxAttribute = 4096;

// Extended attribute holding a file's access list, and its layout: a 4-byte version header,
// then entries of tag (2 bytes), permissions (2 bytes), id (4 bytes), little-endian.
constexpr const char* kAclAttribute = "system.posix_acl_access";
constexpr uint32_t kAclVersion = 2;
constexpr size_t kAclHeaderSize = 4;
constexpr size_t kAclEntrySize = 8;
constexpr uint16_t kAclUserObj = 0x01;
constexpr uint16_t kAclUser = 0x02;
constexpr uint16_t kAclGroupObj = 0x04;
constexpr uint16_t kAclGroup = 0x08;
constexpr uint16_t kAclMask = 0x10;
constexpr uint16_t kAclOther = 0x20;
// Read and write permission bits, as in an access list entry and in the mode's "other" bits.
constexpr unsigned kReadWrite = 06;

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

std::string ReadAttribute(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text(kMaxAttribute, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return Trimmed(std::move(text));
}

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

std::vector<std::string> DirectoryNames(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The file a rule name resolves to, or nothing when no folder has it or the winning file masks
// it (a link to /dev/null or an empty file, as udev reads them).
std::optional<fs::path> ActiveRule(const DiagnoseSystem& system, const std::string& name) {
    for (const fs::path& folder : system.RuleFolders) {
        const fs::path path = folder / name;
        if (!Exists(path)) {
            continue;
        }
        // A link to /dev/null has no file size, an empty file a size of 0: both mask the name.
        std::error_code ec;
        if (fs::file_size(path, ec) == 0 || ec) {
            return std::nullopt;
        }
        return path;
    }
    return std::nullopt;
}

// Names of brltty's rules that udev applies.
std::vector<std::string> ActiveBrlttyRules(const DiagnoseSystem& system) {
    std::set<std::string> names;
    for (const fs::path& folder : system.RuleFolders) {
        for (const std::string& name : DirectoryNames(folder)) {
            if (name.find(kBrlttyName) != std::string::npos && name.ends_with(".rules")) {
                names.insert(name);
            }
        }
    }
    std::vector<std::string> active;
    for (const std::string& name : names) {
        if (ActiveRule(system, name)) {
            active.push_back(name);
        }
    }
    return active;
}

struct Process {
    long Pid = 0;
    std::string Name;
};

std::optional<long> PidOf(const std::string& name) {
    if (name.empty() || name.size() > 9 ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stol(name);
}

std::vector<Process> Processes(const DiagnoseSystem& system) {
    std::vector<Process> processes;
    for (const std::string& name : DirectoryNames(system.ProcRoot)) {
        if (const auto pid = PidOf(name)) {
            processes.push_back({*pid, ReadAttribute(system.ProcRoot / name / "comm")});
        }
    }
    std::sort(processes.begin(), processes.end(),
              [](const Process& a, const Process& b) { return a.Pid < b.Pid; });
    return processes;
}

bool IsRunning(const std::vector<Process>& processes, std::string_view name) {
    return std::any_of(processes.begin(), processes.end(),
                       [name](const Process& process) { return process.Name == name; });
}

// The module is a file of the running kernel's tree (compressed or not) or built into it.
bool ModuleAvailable(const DiagnoseSystem& system, std::string_view module) {
    if (system.KernelRelease.empty()) {
        return true;  // the running kernel is unknown: nothing to claim missing
    }
    const fs::path tree = system.ModulesRoot / system.KernelRelease;
    const std::string file = std::string(module) + ".ko";
    std::ifstream builtin(tree / "modules.builtin");
    for (std::string line; std::getline(builtin, line);) {
        if (line == file || line.ends_with("/" + file)) {
            return true;
        }
    }
    std::error_code ec;
    for (fs::recursive_directory_iterator it(tree, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == file || name.starts_with(file + ".")) {
            return true;
        }
    }
    return false;
}

bool IsUsbSerialDriver(const DiagnoseSystem& system, const std::string& driver) {
    return !driver.empty() && (driver == kAcmDriver || Exists(system.SysfsRoot / "bus" /
                                                              "usb-serial" / "drivers" / driver));
}

bool IsKnownSerialChip(std::string_view usbId) {
    return usbId == kMakerUsbId ||
           std::find(std::begin(kKnownSerialChips), std::end(kKnownSerialChips), usbId) !=
               std::end(kKnownSerialChips);
}

// A USB serial driver puts its port device (ttyUSB<n>) under the interface; the modem driver
// puts a tty class folder there instead.
std::string AttachedTty(const fs::path& interface) {
    for (const std::string& name : DirectoryNames(interface)) {
        if (name == "tty") {
            const std::vector<std::string> ttys = DirectoryNames(interface / name);
            if (!ttys.empty()) {
                return ttys.front();
            }
        } else if (name.starts_with("tty")) {
            return name;
        }
    }
    return {};
}

// Permission bits a file grants, from its mode and, when it has one, its access list.
struct Permissions {
    AccountId Owner = 0;
    AccountId Group = 0;
    unsigned OwnerBits = 0;
    unsigned GroupBits = 0;
    unsigned OtherBits = 0;
    std::optional<unsigned> Mask;
    std::map<AccountId, unsigned> Users;
    std::map<AccountId, unsigned> Groups;
};

uint32_t LittleEndian(const unsigned char* bytes, size_t count) {
    uint32_t value = 0;
    for (size_t i = count; i-- > 0;) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

void ReadAcl(const fs::path& node, Permissions& permissions) {
    unsigned char buffer[kAclHeaderSize + 64 * kAclEntrySize];
    const ssize_t size = ::getxattr(node.c_str(), kAclAttribute, buffer, sizeof buffer);
    if (size < static_cast<ssize_t>(kAclHeaderSize) ||
        LittleEndian(buffer, kAclHeaderSize) != kAclVersion) {
        return;
    }
    for (size_t at = kAclHeaderSize; at + kAclEntrySize <= static_cast<size_t>(size);
         at += kAclEntrySize) {
        const auto tag = static_cast<uint16_t>(LittleEndian(buffer + at, 2));
        const unsigned bits = LittleEndian(buffer + at + 2, 2) & 07;
        const AccountId id = LittleEndian(buffer + at + 4, 4);
        if (tag == kAclUserObj) {
            permissions.OwnerBits = bits;
        } else if (tag == kAclUser) {
            permissions.Users[id] = bits;
        } else if (tag == kAclGroupObj) {
            permissions.GroupBits = bits;
        } else if (tag == kAclGroup) {
            permissions.Groups[id] = bits;
        } else if (tag == kAclMask) {
            permissions.Mask = bits;
        } else if (tag == kAclOther) {
            permissions.OtherBits = bits;
        }
    }
}

bool Has(const std::vector<AccountId>& ids, AccountId id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool AllowsReadWrite(unsigned bits) {
    return (bits & kReadWrite) == kReadWrite;
}

std::unique_ptr<DIR, int (*)(DIR*)> OpenDirectory(const fs::path& path) {
    return {::opendir(path.c_str()), &::closedir};
}

}  // namespace

DiagnoseSystem RealDiagnoseSystem() {
    DiagnoseSystem system;
    system.RuleFolders.assign(std::begin(kRuleFolders), std::end(kRuleFolders));
    struct utsname names {};
    if (::uname(&names) == 0) {
        system.KernelRelease = names.release;
    }
    system.Uid = ::getuid();
    system.SelfPid = ::getpid();

    system.ProcessGroups.push_back(::getegid());
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(std::max(count, 0)));
    if (count > 0 && ::getgroups(count, groups.data()) == count) {
        system.ProcessGroups.insert(system.ProcessGroups.end(), groups.begin(), groups.end());
    }

    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(system.Uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        system.UserName = found->pw_name;
        int listed = 64;
        std::vector<gid_t> database(static_cast<size_t>(listed));
        if (::getgrouplist(found->pw_name, found->pw_gid, database.data(), &listed) < 0) {
            database.resize(static_cast<size_t>(listed));
            ::getgrouplist(found->pw_name, found->pw_gid, database.data(), &listed);
        }
        database.resize(static_cast<size_t>(std::max(listed, 0)));
        system.DatabaseGroups.assign(database.begin(), database.end());
    }
    system.GroupName = [](AccountId gid) {
        std::vector<char> text(16384);
        struct group entry {};
        struct group* found = nullptr;
        if (::getgrgid_r(gid, &entry, text.data(), text.size(), &found) == 0 && found) {
            return std::string(found->gr_name);
        }
        return std::string();
    };
    return system;
}

std::vector<UsbSerialAdapter> FindUsbSerialAdapters(const DiagnoseSystem& system) {
    std::vector<UsbSerialAdapter> adapters;
    const fs::path devices = system.SysfsRoot / "bus" / "usb" / "devices";
    for (const std::string& name : DirectoryNames(devices)) {
        const size_t colon = name.find(':');
        if (colon == std::string::npos) {
            continue;  // a device or a hub; its interfaces are listed beside it
        }
        const fs::path interface = devices / name;
        const fs::path device = devices / name.substr(0, colon);
        UsbSerialAdapter adapter;
        adapter.Name = name;
        adapter.UsbId =
            ReadAttribute(device / "idVendor") + ":" + ReadAttribute(device / "idProduct");
        std::error_code ec;
        const fs::path driver = fs::read_symlink(interface / "driver", ec);
        adapter.Driver = ec ? std::string() : driver.filename().string();
        if (!IsUsbSerialDriver(system, adapter.Driver) && !IsKnownSerialChip(adapter.UsbId)) {
            continue;
        }
        adapter.Product = ReadAttribute(device / "product");
        adapter.Tty = AttachedTty(interface);
        if (!adapter.Tty.empty()) {
            adapter.Node = (system.DevRoot / adapter.Tty).string();
        }
        adapter.MakerAdapter = adapter.UsbId == kMakerUsbId;
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

Check AdapterPortCheck(const std::vector<UsbSerialAdapter>& adapters,
                       const DiagnoseSystem& system) {
    if (adapters.empty()) {
        return {kCheckAdapterPort, Verdict::Skipped, "no adapter to check", {}, FailureKind::None};
    }
    // The maker's adapter first: it is the one the reading needs.
    const UsbSerialAdapter* portless = nullptr;
    for (const UsbSerialAdapter& adapter : adapters) {
        if (adapter.Tty.empty() &&
            (portless == nullptr || (adapter.MakerAdapter && !portless->MakerAdapter))) {
            portless = &adapter;
        }
    }
    if (portless == nullptr) {
        return {
            kCheckAdapterPort, Verdict::Pass, "every adapter has its port", {}, FailureKind::None};
    }
    const std::string who = (portless->MakerAdapter ? "the maker's adapter " : "the adapter ") +
                            portless->UsbId + " at " + portless->Name;

    if (portless->MakerAdapter && portless->Driver.empty() &&
        !ModuleAvailable(system, kMakerModule)) {
        const std::string& release = system.KernelRelease;
        return {kCheckAdapterPort, Verdict::Fail,
                who + " has no port: its driver " + std::string(kMakerModule) +
                    " is missing for the running kernel " + release,
                "install the modules of kernel " + release +
                    " (Debian: sudo apt install "
                    "linux-image-" +
                    release + "; Ubuntu: sudo apt install linux-modules-extra-" + release +
                    "), then plug the adapter in again",
                FailureKind::NoPort};
    }

    const std::vector<std::string> rules = ActiveBrlttyRules(system);
    const bool running = IsRunning(Processes(system), kBrlttyName);
    if (!rules.empty() || running) {
        std::string seen;
        if (!rules.empty()) {
            seen = "its udev rules are installed";
        }
        if (running) {
            seen += std::string(seen.empty() ? "" : " and ") + "it is running";
        }
        std::string remedy =
            "when no braille display is used: sudo apt remove brltty\n"
            "or keep it and mask it: sudo systemctl mask --now brltty.service "
            "brltty-udev.service\n";
        for (const std::string& rule : rules) {
            remedy += "sudo ln -sf /dev/null /etc/udev/rules.d/" + rule + "\n";
        }
        remedy +=
            "sudo udevadm control --reload-rules\nthen unplug the adapter and plug it in again";
        return {kCheckAdapterPort, Verdict::Fail,
                who + " has no port: the braille display service brltty takes it (" + seen + ")",
                remedy, FailureKind::NoPort};
    }

    const std::string holder =
        portless->Driver == kUsbfsDriver ? " (a program holds it through usbfs)" : "";
    return {kCheckAdapterPort, Verdict::Fail, who + " has no port" + holder,
            "unplug the adapter, plug it in again, then read the kernel's last lines: sudo dmesg "
            "| tail -n 20",
            FailureKind::NoPort};
}

AccessFacts ReadAccess(const std::string& node, const DiagnoseSystem& system) {
    AccessFacts facts;
    facts.RuleInstalled = ActiveRule(system, kAdapterRuleName).has_value();
    struct stat info {};
    if (::stat(node.c_str(), &info) != 0) {
        return facts;
    }
    facts.NodeFound = true;
    Permissions permissions;
    permissions.Owner = info.st_uid;
    permissions.Group = info.st_gid;
    permissions.OwnerBits = (info.st_mode >> 6) & 07;
    permissions.GroupBits = (info.st_mode >> 3) & 07;
    permissions.OtherBits = info.st_mode & 07;
    ReadAcl(node, permissions);
    const unsigned mask = permissions.Mask.value_or(07);

    facts.OwnerGroup = system.GroupName ? system.GroupName(permissions.Group) : std::string();
    if (facts.OwnerGroup.empty()) {
        facts.OwnerGroup = std::to_string(permissions.Group);
    }
    facts.GroupMayOpen = AllowsReadWrite(permissions.GroupBits & mask);
    facts.InGroupNow = Has(system.ProcessGroups, permissions.Group);
    facts.InGroupDatabase = Has(system.DatabaseGroups, permissions.Group);

    // The kernel's order: owner, named user, any matching group, then others; the first class
    // that matches decides.
    if (system.Uid == 0) {
        facts.MayOpen = true;
    } else if (system.Uid == permissions.Owner) {
        facts.MayOpen = AllowsReadWrite(permissions.OwnerBits);
    } else if (const auto user = permissions.Users.find(system.Uid);
               user != permissions.Users.end()) {
        facts.MayOpen = AllowsReadWrite(user->second & mask);
        facts.GrantedByAcl = facts.MayOpen;
    } else {
        const bool ownerGroupGrants = facts.InGroupNow && facts.GroupMayOpen;
        bool groupMatched = facts.InGroupNow;
        bool namedGroupGrants = false;
        for (const auto& [gid, bits] : permissions.Groups) {
            if (Has(system.ProcessGroups, gid)) {
                groupMatched = true;
                namedGroupGrants = namedGroupGrants || AllowsReadWrite(bits & mask);
            }
        }
        facts.GrantedByAcl = namedGroupGrants && !ownerGroupGrants;
        facts.MayOpen = groupMatched ? ownerGroupGrants || namedGroupGrants
                                     : AllowsReadWrite(permissions.OtherBits);
    }
    return facts;
}

namespace {

// "/dev/pts/3" -> "3": the index of a pseudo-terminal's own end; none for any other node.
std::optional<std::string> PseudoTerminalIndex(const std::string& node) {
    constexpr std::string_view kPtsPrefix = "/dev/pts/";
    if (node.size() <= kPtsPrefix.size() || node.compare(0, kPtsPrefix.size(), kPtsPrefix) != 0 ||
        node.find_first_not_of("0123456789", kPtsPrefix.size()) != std::string::npos) {
        return std::nullopt;
    }
    return node.substr(kPtsPrefix.size());
}

bool IsPtyMaster(const std::string& target) {
    return target == "/dev/ptmx" || target == "/dev/pts/ptmx";
}

// The index of the pseudo-terminal whose master an open file is, from its fdinfo line
// "tty-index:\t3"; empty when the line is not there.
std::string MasterIndex(const fs::path& fdInfo) {
    std::ifstream in(fdInfo);
    constexpr std::string_view kKey = "tty-index:";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, kKey.size(), kKey) == 0) {
            const size_t start = line.find_first_not_of(" \t", kKey.size());
            return start == std::string::npos ? "" : Trimmed(line.substr(start));
        }
    }
    return "";
}

}  // namespace

HolderScan ScanHolders(const std::string& node, const DiagnoseSystem& system) {
    HolderScan scan;
    std::set<std::string> targets = {node};
    std::error_code ec;
    const fs::path canonical = fs::canonical(node, ec);
    if (!ec) {
        targets.insert(canonical.string());
    }
    const std::optional<std::string> ptyIndex = PseudoTerminalIndex(canonical.string());
    for (const Process& process : Processes(system)) {
        if (process.Name == kModemManagerName) {
            scan.ModemManagerRunning = true;
        }
        if (process.Pid == system.SelfPid) {
            continue;
        }
        const fs::path processDir = system.ProcRoot / std::to_string(process.Pid);
        const fs::path fdDir = processDir / "fd";
        const auto dir = OpenDirectory(fdDir);
        if (!dir) {
            // Gone since the listing: nothing to say. Anything else: not ours to look into.
            if (errno != ENOENT && errno != ESRCH) {
                ++scan.Uninspectable;
            }
            continue;
        }
        bool holds = false;
        bool servesLine = false;
        while (const dirent* entry = ::readdir(dir.get())) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            const fs::path link = fs::read_symlink(fdDir / entry->d_name, ec);
            if (ec) {
                continue;
            }
            if (targets.count(link.string()) != 0) {
                holds = true;
            } else if (ptyIndex && IsPtyMaster(link.string()) &&
                       MasterIndex(processDir / "fdinfo" / entry->d_name) == *ptyIndex) {
                servesLine = true;
            }
        }
        // The program at the other end of a pseudo-terminal (a simulator, a link to another
        // machine) keeps its own end open as a matter of course: it serves the line, it does
        // not take it from us.
        if (holds && !servesLine) {
            scan.Holders.push_back({process.Pid, process.Name});
        }
    }
    return scan;
}

Checklist DiagnoseMachine(const DiagnoseSystem& system, const PortsOutcome& ports) {
    Checklist checklist;
    const std::vector<UsbSerialAdapter> adapters = FindUsbSerialAdapters(system);
    checklist.Checks.push_back(AdaptersCheck(adapters));
    checklist.Checks.push_back(AdapterPortCheck(adapters, system));
    checklist.Checks.push_back(PortsCheck(ports));
    if (ports.ChosenNode.empty()) {
        checklist.Checks.push_back(MakeCheck(kCheckAccess, Verdict::Skipped, "no port chosen"));
        checklist.Checks.push_back(MakeCheck(kCheckHolders, Verdict::Skipped, "no port chosen"));
    } else {
        checklist.Checks.push_back(
            AccessCheck(ports.ChosenNode, ReadAccess(ports.ChosenNode, system)));
        checklist.Checks.push_back(HoldersCheck(ScanHolders(ports.ChosenNode, system)));
    }
    checklist.Checks.push_back(DeviceCheck(DeviceOutcome::NotTried, ports.Chosen));
    return checklist;
}

Checklist DiagnoseThisMachine(const PortsOutcome& ports) {
    return DiagnoseMachine(RealDiagnoseSystem(), ports);
}

std::string DescribeBusyPort(const std::string& portName, const std::optional<std::string>& node) {
    return BusyLine(portName, node ? ScanHolders(*node, RealDiagnoseSystem()) : HolderScan{});
}

std::optional<std::string> NoPortHintHere() {
    return NoPortHint(FindUsbSerialAdapters(RealDiagnoseSystem()));
}

}  // namespace platform

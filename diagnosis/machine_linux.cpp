#include "diagnosis/machine_linux.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <string_view>
#include <system_error>

#include "diagnosis/machine.h"
#include "platform/strings/strings.h"
#include "platform/util/small_file_posix.h"

namespace fs = std::filesystem;

namespace diagnosis {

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
// The running kernel's release, as uname -r says it.
constexpr const char* kKernelReleaseFile = "/proc/sys/kernel/osrelease";
// Largest number a process id in /proc is written with.
constexpr int64_t kMaxPid = 999'999'999;
// Read and write permission bits, as in an access list entry and in the mode's "other" bits.
constexpr unsigned kReadWrite = 06;

// A sysfs or /proc attribute without the line end after it; empty when it cannot be read.
std::string ReadAttribute(const fs::path& path) {
    const std::optional<std::string> text = platform::ReadSmallFile(path, true);
    return text ? std::string(platform::TrimLineSpace(*text)) : std::string();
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

std::vector<Process> Processes(const DiagnoseSystem& system) {
    std::vector<Process> processes;
    for (const std::string& name : DirectoryNames(system.ProcRoot)) {
        if (const auto pid = platform::ParseDecimal(name, kMaxPid, true)) {
            processes.push_back(
                {static_cast<long>(*pid), ReadAttribute(system.ProcRoot / name / "comm")});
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

bool Has(const std::vector<platform::AccountId>& ids, platform::AccountId id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool AllowsReadWrite(unsigned bits) {
    return (bits & kReadWrite) == kReadWrite;
}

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
            return std::string(platform::TrimLineSpace(std::string_view(line).substr(kKey.size())));
        }
    }
    return "";
}

// What keeps the adapter from its port: a missing driver is looked for first, since nothing
// else matters then.
PortlessCause FindPortlessCause(const UsbSerialAdapter& portless, const DiagnoseSystem& system) {
    PortlessCause cause;
    cause.KernelRelease = system.KernelRelease;
    if (portless.MakerAdapter && portless.Driver.empty() &&
        !ModuleAvailable(system, kMakerModule)) {
        cause.MissingDriver = kMakerModule;
    } else {
        cause.BrlttyRules = ActiveBrlttyRules(system);
        cause.BrlttyRunning = IsRunning(Processes(system), kBrlttyName);
    }
    return cause;
}

}  // namespace

DiagnoseSystem RealDiagnoseSystem() {
    DiagnoseSystem system;
    system.RuleFolders.assign(std::begin(kRuleFolders), std::end(kRuleFolders));
    system.KernelRelease = ReadAttribute(kKernelReleaseFile);
    system.Account = platform::ThisProcessAccount();
    system.GroupName = platform::GroupName;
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
    const UsbSerialAdapter* portless = PortlessAdapter(adapters);
    return AdapterPortCheck(adapters,
                            portless ? FindPortlessCause(*portless, system) : PortlessCause{});
}

AccessFacts ReadAccess(const std::string& node, const DiagnoseSystem& system) {
    AccessFacts facts;
    facts.RuleInstalled = ActiveRule(system, kAdapterRuleName).has_value();
    const std::optional<platform::FilePermissions> found = platform::ReadFilePermissions(node);
    if (!found) {
        return facts;
    }
    const platform::FilePermissions& permissions = *found;
    facts.NodeFound = true;
    const unsigned mask = permissions.Mask.value_or(07);

    facts.OwnerGroup = system.GroupName ? system.GroupName(permissions.Group) : std::string();
    if (facts.OwnerGroup.empty()) {
        facts.OwnerGroup = std::to_string(permissions.Group);
    }
    facts.GroupMayOpen = AllowsReadWrite(permissions.GroupBits & mask);
    facts.InGroupNow = Has(system.Account.ProcessGroups, permissions.Group);
    facts.InGroupDatabase = Has(system.Account.DatabaseGroups, permissions.Group);

    // The kernel's order: owner, named user, any matching group, then others; the first class
    // that matches decides.
    if (system.Account.Uid == 0) {
        facts.MayOpen = true;
    } else if (system.Account.Uid == permissions.Owner) {
        facts.MayOpen = AllowsReadWrite(permissions.OwnerBits);
    } else if (const auto user = permissions.Users.find(system.Account.Uid);
               user != permissions.Users.end()) {
        facts.MayOpen = AllowsReadWrite(user->second & mask);
        facts.GrantedByAcl = facts.MayOpen;
    } else {
        const bool ownerGroupGrants = facts.InGroupNow && facts.GroupMayOpen;
        bool groupMatched = facts.InGroupNow;
        bool namedGroupGrants = false;
        for (const auto& [gid, bits] : permissions.Groups) {
            if (Has(system.Account.ProcessGroups, gid)) {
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
        if (process.Pid == system.Account.Pid) {
            continue;
        }
        const fs::path processDir = system.ProcRoot / std::to_string(process.Pid);
        const fs::path fdDir = processDir / "fd";
        fs::directory_iterator it(fdDir, ec);
        if (ec) {
            // Gone since the listing: nothing to say. Anything else: not ours to look into.
            if (ec != std::errc::no_such_file_or_directory && ec != std::errc::no_such_process) {
                ++scan.Uninspectable;
            }
            continue;
        }
        bool holds = false;
        bool servesLine = false;
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const std::string fd = it->path().filename().string();
            const fs::path link = fs::read_symlink(it->path(), ec);
            if (ec) {
                ec.clear();
                continue;
            }
            if (targets.count(link.string()) != 0) {
                holds = true;
            } else if (ptyIndex && IsPtyMaster(link.string()) &&
                       MasterIndex(processDir / "fdinfo" / fd) == *ptyIndex) {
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

}  // namespace diagnosis

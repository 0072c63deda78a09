// Tests of the diagnosis: made-up sysfs, /proc, /dev and udev rule trees for each verdict of
// the machine checks, a made-up user, and one real second process holding a pseudo-terminal.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diagnosis/machine_linux.h"
#include "platform/json/json.h"
#include "tests/support/fake_sysfs.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using diagnosis::Check;
using diagnosis::FailureKind;
using diagnosis::Verdict;
using test_support::FakeProcess;
using test_support::FakeUsbSerial;

namespace {

// The made-up kernel release of every tree.
constexpr const char* kRelease = "6.1.0-test";
// Name the made-up group database gives the group owning the made-up nodes.
constexpr const char* kNodeGroupName = "dialout";

// True when part occurs anywhere in text; an empty part always matches, so cases with an empty
// remedy part check nothing.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A machine of our own: every root under one temporary folder, a user who owns nothing there.
class FakeMachine {
  public:
    // Every root the diagnosis reads points into one temporary folder, so the checks see only the
    // trees a test builds.
    FakeMachine() : root_("diagnose") {
        fs::create_directories(Sys());
        fs::create_directories(Proc());
        fs::create_directories(Dev());
        system.SysfsRoot = Sys();
        system.ProcRoot = Proc();
        system.DevRoot = Dev();
        system.RuleFolders = {EtcRules(), LibRules()};
        system.ModulesRoot = root_.Path() / "modules";
        system.KernelRelease = kRelease;
        // Never the owner of the made-up nodes, whoever runs the tests.
        system.Account.Uid = ::geteuid() + 1;
        // The user starts in a single group numbered like its uid; access cases add getegid() to
        // either list to model membership now or only in the group database.
        system.Account.ProcessGroups = {system.Account.Uid};
        system.Account.DatabaseGroups = {system.Account.Uid};
        // Nodes the test creates take its effective group, so this lookup gives them the name
        // dialout that texts and remedies quote; every other gid has no name.
        system.GroupName = [](platform::AccountId gid) {
            return gid == ::getegid() ? std::string(kNodeGroupName) : std::string();
        };
        // Pid 1 is the diagnosis's own process, which the holder scan leaves out; a fake process
        // with pid 1 checks this.
        system.Account.Pid = 1;
        // The module is there unless a case removes it.
        test_support::WriteTextFile(
            system.ModulesRoot / kRelease / "kernel/drivers/usb/serial/cp210x.ko.xz", "");
    }

    fs::path Sys() const { return root_.Path() / "sys"; }
    fs::path Proc() const { return root_.Path() / "proc"; }
    fs::path Dev() const { return root_.Path() / "dev"; }
    fs::path EtcRules() const { return root_.Path() / "etc-rules"; }
    fs::path LibRules() const { return root_.Path() / "lib-rules"; }
    // The node that kMakerWithPort's tty ttyUSB0 gets.
    std::string Node() const { return (Dev() / "ttyUSB0").string(); }

    void Add(const FakeUsbSerial& adapter) {
        test_support::AddFakeUsbSerial(Sys(), Dev(), adapter);
    }
    void Add(const FakeProcess& process) { test_support::AddFakeProcess(Proc(), process); }

    // Filled by the constructor. Cases edit it before calling the diagnosis functions, which take
    // every path and the account from it.
    diagnosis::DiagnoseSystem system;

  private:
    test_support::TempDir root_;
};

// The maker's adapter and its port, as seen on a healthy machine.
const FakeUsbSerial kMakerWithPort{"1-1", "10c4:ea60", "CP2102 USB to UART", "cp210x", "ttyUSB0"};
// The maker's adapter taken by a program through usbfs: no port.
const FakeUsbSerial kMakerClaimed{"1-1", "10c4:ea60", "", "usbfs", ""};
// The maker's adapter with no driver at all.
const FakeUsbSerial kMakerUnbound{"1-1", "10c4:ea60", "", "", ""};

// ---------------------------------------------------------------------------------------------
// Check 1: adapters

TEST(DiagnoseAdapters, FindsSerialAdaptersAndNamesTheMakersOne) {
    struct Case {
        const char* name;
        std::vector<FakeUsbSerial> devices;
        Verdict verdict;
        std::vector<std::string> found;  // UsbId/Driver/Tty of each adapter found
        std::vector<std::string> textParts;
    };
    const Case cases[] = {
        {"nothing plugged", {}, Verdict::Info, {}, {"no USB serial adapter"}},
        {"maker's adapter",
         {kMakerWithPort},
         Verdict::Pass,
         {"10c4:ea60/cp210x/ttyUSB0"},
         {"the maker's adapter 10c4:ea60 \"CP2102 USB to UART\"", "driver cp210x", "/ttyUSB0"}},
        {"other USB serial driver, not the maker's",
         {{"1-2", "0403:6001", "", "ftdi_sio", "ttyUSB3"}},
         Verdict::Pass,
         {"0403:6001/ftdi_sio/ttyUSB3"},
         {"0403:6001 at 1-2:1.0, driver ftdi_sio"}},
        {"modem driver",
         {{"2-1", "2341:0043", "", "cdc_acm", "ttyACM0"}},
         Verdict::Pass,
         {"2341:0043/cdc_acm/ttyACM0"},
         {"/ttyACM0"}},
        {"a mouse is no adapter",
         {{"1-3", "046d:c52b", "", "usbhid", "", false}},
         Verdict::Info,
         {},
         {"no USB serial adapter"}},
        {"known chip claimed through usbfs",
         {kMakerClaimed, {"1-4", "1a86:7523", "", "", ""}},
         Verdict::Pass,
         {"10c4:ea60/usbfs/", "1a86:7523//"},
         {"driver usbfs, no port", "driver none, no port"}},
    };
    // Each case builds a fresh machine and compares the adapters found as UsbId/Driver/Tty. A
    // claimed or unbound adapter still counts, with an empty tty and a usbfs or empty driver, so
    // AdaptersCheck passes whenever any adapter exists and gives Info only when none does.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine machine;
        for (const FakeUsbSerial& device : c.devices) {
            machine.Add(device);
        }
        const auto adapters = diagnosis::FindUsbSerialAdapters(machine.system);
        std::vector<std::string> found;
        for (const auto& adapter : adapters) {
            found.push_back(adapter.UsbId + "/" + adapter.Driver + "/" + adapter.Tty);
            // MakerAdapter is set exactly for the 10c4:ea60 id, whatever the driver or tty.
            EXPECT_EQ(adapter.MakerAdapter, adapter.UsbId == "10c4:ea60");
        }
        EXPECT_EQ(found, c.found);
        const Check check = diagnosis::AdaptersCheck(adapters);
        EXPECT_EQ(check.Result, c.verdict) << check.Text;
        for (const std::string& part : c.textParts) {
            EXPECT_TRUE(Contains(check.Text, part)) << check.Text << "\nlacks: " << part;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Check 2: adapter without a port

TEST(DiagnoseAdapterPort, SaysWhatTakesTheAdapterOrWhatIsMissing) {
    struct Case {
        const char* name;
        std::vector<FakeUsbSerial> devices;
        std::function<void(FakeMachine&)> arrange;
        Verdict verdict;
        std::vector<std::string> textParts;
        std::vector<std::string> remedyParts;
        std::vector<std::string> remedyAbsent;
    };
    // The arrangement for cases that need nothing beyond the adapters.
    const auto none = [](FakeMachine&) {};
    // Writes brltty's rule into the second rules folder, the one that a same-named file in the
    // first folder overrides.
    const auto brlttyRule = [](FakeMachine& m) {
        test_support::WriteTextFile(m.LibRules() / "85-brltty.rules", "ACTION==\"add\"\n");
    };
    const Case cases[] = {
        {"no adapter", {}, none, Verdict::Skipped, {"no adapter"}, {}, {}},
        {"every adapter has its port", {kMakerWithPort}, none, Verdict::Pass, {"every"}, {}, {}},
        {"brltty's rules installed",
         {kMakerClaimed},
         brlttyRule,
         Verdict::Fail,
         {"the maker's adapter 10c4:ea60", "brltty takes it", "udev rules are installed"},
         {"sudo apt remove brltty", "sudo systemctl mask --now brltty.service brltty-udev.service",
          "sudo ln -sf /dev/null /etc/udev/rules.d/85-brltty.rules",
          "sudo udevadm control --reload-rules"},
         {}},
        {"brltty running, its rules gone",
         {kMakerClaimed},
         [](FakeMachine& m) {
             // No rule file here: only the running process points to brltty, so the remedy masks
             // the services and never links the rule to /dev/null.
             m.Add(FakeProcess{812, "brltty", {}});
         },
         Verdict::Fail,
         {"brltty takes it (it is running)"},
         {"sudo systemctl mask --now brltty.service"},
         {"ln -sf"}},
        {"brltty's rule masked in the first folder: not the cause",
         {kMakerClaimed},
         [&brlttyRule](FakeMachine& m) {
             // A same-named rule in the first folder linked to /dev/null masks the second folder's
             // rule, so brltty is not blamed and the text falls back to the usbfs holder.
             brlttyRule(m);
             fs::create_directories(m.EtcRules());
             fs::create_symlink("/dev/null", m.EtcRules() / "85-brltty.rules");
         },
         Verdict::Fail,
         {"has no port (a program holds it through usbfs)"},
         {"sudo dmesg"},
         {"brltty"}},
        {"driver missing for the running kernel",
         {kMakerUnbound},
         [](FakeMachine& m) { fs::remove_all(m.system.ModulesRoot / kRelease / "kernel"); },
         Verdict::Fail,
         {"driver cp210x is missing for the running kernel 6.1.0-test"},
         {"linux-image-6.1.0-test", "plug the adapter in again"},
         {}},
        {"driver built into the kernel: not missing",
         {kMakerUnbound},
         [](FakeMachine& m) {
             // Removing the kernel tree drops cp210x.ko.xz; listing cp210x.ko in modules.builtin
             // marks the driver as built in, so it is not reported missing.
             fs::remove_all(m.system.ModulesRoot / kRelease / "kernel");
             test_support::WriteTextFile(m.system.ModulesRoot / kRelease / "modules.builtin",
                                         "kernel/drivers/usb/serial/usbserial.ko\n"
                                         "kernel/drivers/usb/serial/cp210x.ko\n");
         },
         Verdict::Fail,
         {"has no port"},
         {"sudo dmesg"},
         {"missing"}},
        {"running kernel unknown: the driver is not called missing",
         {kMakerUnbound},
         [](FakeMachine& m) {
             // With no modules tree and no known kernel release the driver cannot be judged
             // missing, so only the plain no-port text and the dmesg remedy remain.
             fs::remove_all(m.system.ModulesRoot);
             m.system.KernelRelease.clear();
         },
         Verdict::Fail,
         {"has no port"},
         {"sudo dmesg"},
         {"missing"}},
        {"the maker's adapter is the one explained",
         {{"1-4", "1a86:7523", "", "", ""}, {"1-5", "10c4:ea60", "", "usbfs", ""}},
         brlttyRule,
         Verdict::Fail,
         {"the maker's adapter 10c4:ea60 at 1-5:1.0"},
         {},
         {}},
    };
    // Devices are added before the arrangement runs, so it can rely on them. A failing check
    // carries Kind NoPort and a remedy, and every other verdict carries neither.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine machine;
        for (const FakeUsbSerial& device : c.devices) {
            machine.Add(device);
        }
        c.arrange(machine);
        const auto adapters = diagnosis::FindUsbSerialAdapters(machine.system);
        const Check check = diagnosis::AdapterPortCheck(adapters, machine.system);
        EXPECT_EQ(check.Result, c.verdict) << check.Text;
        EXPECT_EQ(check.Kind, c.verdict == Verdict::Fail ? FailureKind::NoPort : FailureKind::None);
        EXPECT_EQ(check.Remedy.empty(), c.verdict != Verdict::Fail) << check.Remedy;
        for (const std::string& part : c.textParts) {
            EXPECT_TRUE(Contains(check.Text, part)) << check.Text << "\nlacks: " << part;
        }
        for (const std::string& part : c.remedyParts) {
            EXPECT_TRUE(Contains(check.Remedy, part)) << check.Remedy << "\nlacks: " << part;
        }
        for (const std::string& part : c.remedyAbsent) {
            // Absent parts are looked for in the text as well as in the remedy.
            EXPECT_FALSE(Contains(check.Remedy + check.Text, part)) << check.Remedy;
        }
        // The reading's "no serial port found" points here exactly when an adapter lacks a port.
        const auto hint = diagnosis::NoPortHint(adapters);
        // NoPortHint is built from the adapter list alone, yet it must appear in exactly the cases
        // where the port check fails.
        EXPECT_EQ(hint.has_value(), c.verdict == Verdict::Fail);
        if (hint) {
            EXPECT_EQ(*hint,
                      "a USB serial adapter is present but has no port: run talvino-read "
                      "--diagnose");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Check 4: access

TEST(DiagnoseAccess, TellsWhyThisUserMayNotOpenThePort) {
    struct Case {
        const char* name;
        mode_t mode;
        bool inGroupNow;
        bool inGroupDatabase;
        bool ruleInstalled;
        Verdict verdict;
        std::vector<std::string> textParts;
        std::string remedyPart;
    };
    const Case cases[] = {
        {"member of the owner group", 0660, true, true, false, Verdict::Pass, {"may open"}, ""},
        {"open to everyone", 0666, false, false, false, Verdict::Pass, {"may open"}, ""},
        {"added to the group after logging in",
         0660,
         false,
         true,
         false,
         Verdict::Fail,
         {"belongs to group dialout", "added to it after logging in"},
         "log out and log in again"},
        {"not in the group, no rule",
         0660,
         false,
         false,
         false,
         Verdict::Fail,
         {"the user is not in it", "70-talvino-adapter.rules is not installed"},
         "sudo usermod -aG dialout $USER"},
        {"not in the group, rule installed",
         0660,
         false,
         false,
         true,
         Verdict::Fail,
         {"70-talvino-adapter.rules is installed"},
         "sudo usermod -aG dialout $USER"},
        {"owner only: the group does not help",
         0600,
         true,
         true,
         false,
         Verdict::Fail,
         {"which may not open it either"},
         "install the package's device rule"},
    };
    // Each case gives the node a mode and puts the test's effective group, which owns the node, in
    // the current groups, the database groups or both. The rule file is written only when the case
    // asks for it, and ReadAccess must report it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine machine;
        machine.Add(kMakerWithPort);
        // The node belongs to the test process, not to the made-up user, so this mode's group and
        // other bits decide.
        ASSERT_EQ(::chmod(machine.Node().c_str(), c.mode), 0);
        if (c.inGroupNow) {
            machine.system.Account.ProcessGroups.push_back(::getegid());
        }
        if (c.inGroupDatabase) {
            machine.system.Account.DatabaseGroups.push_back(::getegid());
        }
        if (c.ruleInstalled) {
            test_support::WriteTextFile(machine.LibRules() / "70-talvino-adapter.rules",
                                        "SUBSYSTEM==\"tty\"\n");
        }
        const auto facts = diagnosis::ReadAccess(machine.Node(), machine.system);
        EXPECT_EQ(facts.RuleInstalled, c.ruleInstalled);
        const Check check = diagnosis::AccessCheck(machine.Node(), facts);
        EXPECT_EQ(check.Result, c.verdict) << check.Text;
        EXPECT_EQ(check.Kind,
                  c.verdict == Verdict::Fail ? FailureKind::CannotOpen : FailureKind::None);
        for (const std::string& part : c.textParts) {
            EXPECT_TRUE(Contains(check.Text, part)) << check.Text << "\nlacks: " << part;
        }
        // Passing cases have an empty remedyPart, which any remedy contains.
        EXPECT_TRUE(Contains(check.Remedy, c.remedyPart)) << check.Remedy;
    }
}

TEST(DiagnoseAccess, RootMayOpenAnyNodeAndAMissingNodeIsNoPort) {
    FakeMachine machine;
    machine.Add(kMakerWithPort);
    ASSERT_EQ(::chmod(machine.Node().c_str(), 0600), 0);
    // Uid 0 passes even with 0600, where the owner-only case fails for an ordinary user.
    machine.system.Account.Uid = 0;
    EXPECT_EQ(diagnosis::AccessCheck(machine.Node(),
                                     diagnosis::ReadAccess(machine.Node(), machine.system))
                  .Result,
              Verdict::Pass);

    // ttyUSB9 was never created, so the check fails as NoPort rather than CannotOpen.
    const std::string gone = (machine.Dev() / "ttyUSB9").string();
    const Check check = diagnosis::AccessCheck(gone, diagnosis::ReadAccess(gone, machine.system));
    EXPECT_EQ(check.Result, Verdict::Fail);
    EXPECT_EQ(check.Kind, FailureKind::NoPort);
}

// The seat's session gets the port through an access list entry naming the user.
TEST(DiagnoseAccess, AnAccessListEntryForTheUserGrantsIt) {
    FakeMachine machine;
    machine.Add(kMakerWithPort);
    ASSERT_EQ(::chmod(machine.Node().c_str(), 0660), 0);
    // Packs one access list entry little-endian: a 16-bit tag, 16-bit permission bits, then a
    // 32-bit id, eight bytes in all.
    const auto entry = [](uint16_t tag, uint16_t bits, uint32_t id) {
        std::string bytes;
        for (const uint32_t value : {uint32_t{tag}, uint32_t{bits}}) {
            bytes += static_cast<char>(value & 0xFF);
            bytes += static_cast<char>(value >> 8);
        }
        for (int shift = 0; shift < 32; shift += 8) {
            bytes += static_cast<char>((id >> shift) & 0xFF);
        }
        return bytes;
    };
    // A four-byte header, then five entries. The second names the made-up user's Uid with bits 6,
    // and the last gives 0, so no owner or other bits help the user.
    std::string acl("\x02\x00\x00\x00", 4);
    acl += entry(0x01, 6, 0xFFFFFFFF) + entry(0x02, 6, machine.system.Account.Uid) +
           entry(0x04, 6, 0xFFFFFFFF) + entry(0x10, 6, 0xFFFFFFFF) + entry(0x20, 0, 0xFFFFFFFF);
    // Storing the list as the raw system.posix_acl_access attribute needs a file system that keeps
    // access lists; without one the test is skipped, not failed.
    if (::setxattr(machine.Node().c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) !=
        0) {
        GTEST_SKIP() << "the temporary folder's file system takes no access lists: "
                     << std::strerror(errno);
    }
    const auto facts = diagnosis::ReadAccess(machine.Node(), machine.system);
    EXPECT_TRUE(facts.MayOpen);
    EXPECT_TRUE(facts.GrantedByAcl);

    // The mask limits a named entry: read only leaves the user out again.
    acl.replace(4 + 3 * 8 + 2, 1, 1, '\x04');
    ASSERT_EQ(
        ::setxattr(machine.Node().c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0),
        0);
    EXPECT_FALSE(diagnosis::ReadAccess(machine.Node(), machine.system).MayOpen);
}

// ---------------------------------------------------------------------------------------------
// Check 5: holders

TEST(DiagnoseHolders, NamesHoldersAndCountsWhatCannotBeInspected) {
    struct Case {
        const char* name;
        std::vector<FakeProcess> processes;  // "NODE" stands for the port's node
        Verdict verdict;
        std::vector<std::string> holders;  // "name pid"
        int uninspectable;
        bool modemManager;
        std::string textPart;
        std::string remedyPart;
    };
    const Case cases[] = {
        {"nobody holds it",
         {{300, "bash", {"/dev/pts/1", "/dev/null"}}},
         Verdict::Pass,
         {},
         0,
         false,
         "no process holds it; ModemManager is not running",
         ""},
        {"a terminal program holds it",
         {{300, "bash", {"/dev/pts/1"}}, {4711, "minicom", {"/dev/pts/1", "NODE"}}},
         Verdict::Fail,
         {"minicom 4711"},
         0,
         false,
         "held open by minicom (pid 4711)",
         "close minicom (pid 4711)"},
        {"ModemManager probes it",
         {{600, "ModemManager", {"socket:[1]", "NODE"}}},
         Verdict::Fail,
         {"ModemManager 600"},
         0,
         true,
         "held open by ModemManager (pid 600)",
         "install the package's device rule"},
        {"ModemManager running elsewhere",
         {{600, "ModemManager", {"socket:[1]"}}},
         Verdict::Pass,
         {},
         0,
         true,
         "ModemManager is running",
         ""},
        {"other users' processes are counted, not guessed",
         {{300, "bash", {}}, {900, "colord", {}, false}, {901, "cupsd", {}, false}},
         Verdict::Info,
         {},
         2,
         false,
         "2 process(es) of other users could not be inspected",
         ""},
        {"the diagnosis's own process is left out",
         {{1, "talvino-read", {"NODE"}}},
         Verdict::Pass,
         {},
         0,
         false,
         "no process holds it",
         ""},
    };
    // Each case adds the adapter first, then its processes with NODE replaced by the node's real
    // path, so a fake process can hold exactly the port's node.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine machine;
        machine.Add(kMakerWithPort);
        // The process is taken by value, so the NODE substitution leaves the case table unchanged.
        for (FakeProcess process : c.processes) {
            for (std::string& file : process.openFiles) {
                file = file == "NODE" ? machine.Node() : file;
            }
            machine.Add(process);
        }
        const auto scan = diagnosis::ScanHolders(machine.Node(), machine.system);
        std::vector<std::string> holders;
        for (const auto& holder : scan.Holders) {
            holders.push_back(holder.Name + " " + std::to_string(holder.Pid));
        }
        EXPECT_EQ(holders, c.holders);
        // Processes that cannot be inspected are only counted, which gives Info; they are never
        // named as holders.
        EXPECT_EQ(scan.Uninspectable, c.uninspectable);
        // ModemManager counts as running whether or not it holds the node; holding the node also
        // makes it a holder and a failure.
        EXPECT_EQ(scan.ModemManagerRunning, c.modemManager);
        const Check check = diagnosis::HoldersCheck(scan);
        EXPECT_EQ(check.Result, c.verdict) << check.Text;
        EXPECT_TRUE(Contains(check.Text, c.textPart)) << check.Text;
        EXPECT_TRUE(Contains(check.Remedy, c.remedyPart)) << check.Remedy;
    }
}

TEST(DiagnoseHolders, BusyLineNamesTheHoldersWhenSeen) {
    diagnosis::HolderScan scan;
    // With no holders seen, the line says only that another program holds the port.
    EXPECT_EQ(diagnosis::BusyLine("COM101 (/dev/ttyUSB0)", scan),
              "COM101 (/dev/ttyUSB0) is busy: another program holds it open");
    scan.Holders = {{4711, "minicom"}, {4800, "talvino-read"}};
    // Holders are listed in scan order as name and pid, joined by commas.
    EXPECT_EQ(diagnosis::BusyLine("COM101 (/dev/ttyUSB0)", scan),
              "COM101 (/dev/ttyUSB0) is busy: held by minicom (pid 4711), talvino-read (pid 4800)");
}

// A real second process holds a pseudo-terminal open: the scan of the real /proc names it.
TEST(DiagnoseHolders, FindsARealProcessHoldingAPty) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // Copied at once because ptsname returns a static buffer that later calls may overwrite.
    const std::string slave = ::ptsname(master);
    int ready[2];
    // The pipe lets the parent wait until the child has opened the slave before scanning.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only the line's own end: a process that also holds the master serves the line.
        ::close(master);
        const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        ::prctl(PR_SET_NAME, "pty-holder");
        // The child reports whether its open worked; pause then keeps the slave open until the
        // parent kills it.
        const char ok = fd >= 0 ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 0;
    // The blocking read returns after the child's write, or with 0 if the child dies first, since
    // the parent has closed its own write end.
    const bool opened = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);

    // The real machine's roots, so the scan reads the real /proc.
    diagnosis::DiagnoseSystem system = diagnosis::RealDiagnoseSystem();
    const auto scan = diagnosis::ScanHolders(slave, system);
    const std::string busy = diagnosis::BusyLine("COM9 (" + slave + ")", scan);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(master);

    // Assertions come only after the child is killed and reaped, since a failing ASSERT returns at
    // once and would leave the paused child running.
    ASSERT_TRUE(opened) << "the child could not open " << slave;
    // Exactly one holder: the parent keeps only the master, and the child alone has the slave
    // open.
    ASSERT_EQ(scan.Holders.size(), 1u);
    EXPECT_EQ(scan.Holders[0].Pid, child);
    EXPECT_EQ(scan.Holders[0].Name, "pty-holder");
    EXPECT_EQ(busy, "COM9 (" + slave + ") is busy: held by pty-holder (pid " +
                        std::to_string(child) + ")");
}

// ---------------------------------------------------------------------------------------------
// The whole checklist

TEST(DiagnoseChecklist, MachineChecksInOrderAndTheFirstFailureDecides) {
    FakeMachine machine;
    machine.Add(kMakerClaimed);
    // A claimed maker's adapter with brltty running makes adapter-port fail as NoPort.
    machine.Add(FakeProcess{812, "brltty", {}});
    diagnosis::PortsOutcome ports;
    ports.Listed = {"COM1 (/dev/ttyS0)"};
    ports.Chosen = "COM1 (/dev/ttyS0)";
    ports.ChosenNode = (machine.Dev() / "ttyS0").string();
    // The chosen node is an ordinary file with mode 0666, so access and holders pass without a
    // real device.
    test_support::WriteTextFile(ports.ChosenNode, "");
    ASSERT_EQ(::chmod(ports.ChosenNode.c_str(), 0666), 0);

    // Checks come in a fixed order. Device stays Skipped because no device outcome was set, and
    // FirstFailure gives the kind of the first failing check, here adapter-port's NoPort.
    diagnosis::Checklist checklist = diagnosis::DiagnoseMachine(machine.system, ports);
    std::vector<std::string> ids;
    std::vector<Verdict> verdicts;
    for (const Check& check : checklist.Checks) {
        ids.push_back(check.Id);
        verdicts.push_back(check.Result);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"adapters", "adapter-port", "ports", "access",
                                             "holders", "device"}));
    EXPECT_EQ(verdicts, (std::vector<Verdict>{Verdict::Pass, Verdict::Fail, Verdict::Pass,
                                              Verdict::Pass, Verdict::Pass, Verdict::Skipped}));
    EXPECT_EQ(checklist.FirstFailure(), FailureKind::NoPort);

    // Without a chosen port the port checks fail as no port and the node checks are skipped.
    const diagnosis::Checklist noPort = diagnosis::DiagnoseMachine(machine.system, {});
    // An empty PortsOutcome makes ports, at index 2, fail as NoPort, while access and holders at 3
    // and 4 are skipped.
    EXPECT_EQ(noPort.Checks[2].Kind, FailureKind::NoPort);
    EXPECT_EQ(noPort.Checks[3].Result, Verdict::Skipped);
    EXPECT_EQ(noPort.Checks[4].Result, Verdict::Skipped);
}

TEST(DiagnoseChecklist, DeviceOutcomeSetsTheLastCheck) {
    struct Case {
        diagnosis::DeviceOutcome outcome;
        Verdict verdict;
        FailureKind kind;
    };
    const Case cases[] = {
        {diagnosis::DeviceOutcome::Accepted, Verdict::Pass, FailureKind::None},
        {diagnosis::DeviceOutcome::Refused, Verdict::Fail, FailureKind::NoAnswer},
        {diagnosis::DeviceOutcome::NoAnswer, Verdict::Fail, FailureKind::NoAnswer},
        {diagnosis::DeviceOutcome::OpenFailed, Verdict::Fail, FailureKind::CannotOpen},
    };
    // Each checklist starts with a passing ports check and a NotTried device check, whose result
    // at index 1 SetDeviceOutcome rewrites; Refused counts as NoAnswer, like a silent device.
    for (const Case& c : cases) {
        diagnosis::Checklist checklist;
        checklist.Checks.push_back({"ports", Verdict::Pass, "COM1", "", FailureKind::None});
        checklist.Checks.push_back(diagnosis::DeviceCheck(diagnosis::DeviceOutcome::NotTried, ""));
        diagnosis::SetDeviceOutcome(checklist, c.outcome, "COM1 (/dev/ttyS0)");
        EXPECT_EQ(checklist.Checks[1].Result, c.verdict);
        EXPECT_EQ(checklist.FirstFailure(), c.kind);
        // The text names the port for every outcome except OpenFailed, which the expectation
        // exempts.
        EXPECT_TRUE(Contains(checklist.Checks[1].Text, "COM1 (/dev/ttyS0)") ||
                    c.outcome == diagnosis::DeviceOutcome::OpenFailed);
    }
}

TEST(DiagnoseChecklist, RendersTextAndJson) {
    diagnosis::Checklist checklist;
    checklist.Checks.push_back(
        {"adapters", Verdict::Pass, "the maker's adapter \"CP2102\"", "", FailureKind::None});
    checklist.Checks.push_back({"adapter-port", Verdict::Fail, "brltty takes it",
                                "sudo apt remove brltty\nsudo udevadm control --reload-rules",
                                FailureKind::NoPort});
    // Text form: one line per check as [verdict] id: text, with each remedy line below it indented
    // by four spaces.
    EXPECT_EQ(diagnosis::RenderText(checklist),
              "[pass] adapters: the maker's adapter \"CP2102\"\n"
              "[fail] adapter-port: brltty takes it\n"
              "    sudo apt remove brltty\n"
              "    sudo udevadm control --reload-rules\n");
    EXPECT_EQ(diagnosis::RenderJson(checklist, 3),
              "{\"checks\": [{\"id\": \"adapters\", \"verdict\": \"pass\", \"text\": \"the maker's "
              "adapter \\\"CP2102\\\"\", \"remedy\": null}, {\"id\": \"adapter-port\", "
              "\"verdict\": \"fail\", \"text\": \"brltty takes it\", \"remedy\": \"sudo apt "
              "remove brltty\\u000asudo udevadm control --reload-rules\"}], \"exitStatus\": 3}\n");
}

TEST(Json, EscapesQuotesBackslashesAndControlBytes) {
    EXPECT_EQ(platform::JsonString("a\"b\\c\td\x7f"
                                   "é"),
              "\"a\\\"b\\\\c\\u0009d\\u007fé\"");
    EXPECT_EQ(platform::JsonString("W\xe9"
                                   "8",
                                   true),
              "\"W\\u00e98\"");
}

}  // namespace

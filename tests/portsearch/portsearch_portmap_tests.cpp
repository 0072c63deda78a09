/*
 * Runs PortSearch on a port map built from a fake sysfs tree in a temporary directory.
 * PosixPortMap scans the sys and dev trees, RegistryFromPortMap shows that scan as a registry, and
 * PortSearch reads it as it reads the serial-port key. Unplugging is done by deleting the
 * adapter's sysfs directory between two calls of PortChanged.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/portmap/posix_port_map.h"
#include "platform/registry/registry_from_port_map.h"
#include "reading/port_search.h"
#include "tests/support/fake_sysfs.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string> Entries(const PortSearch& search) {
    std::vector<std::string> entries;
    for (int i = 0; i < search.PortList.Count(); ++i) {
        entries.push_back(search.PortList[i]);
    }
    return entries;
}

// The machine's port map on a made-up sysfs tree: a real UART and the maker's adapter, which is
// then unplugged.
TEST(PortSearchOnPortMapTest, MakersAdapterFoundInSysfsAndUnplugged) {
    namespace fs = std::filesystem;
    const test_support::TempDir tempDir("portsearch");
    const fs::path root = tempDir.Path();
    const fs::path sys = root / "sys";
    const fs::path dev = root / "dev";
    test_support::AddFakeTty(sys, dev, {"ttyS0", "serial8250", "4", ""});
    test_support::AddFakeTty(sys, dev, {"ttyUSB0", "cp210x", "4", ""});

    platform::PosixPortMap map(sys, root / "map", dev);
    platform::RegistryFromPortMap registry(map);
    PortSearch search(registry);
    EXPECT_TRUE(search.PortChanged());
    // The serial8250 tty is listed as COM1 and the cp210x one as the marked COM101, and the marked
    // entry is chosen over COM1.
    EXPECT_EQ(Entries(search), (std::vector<std::string>{"COM1", "COM101 : KELDRAN"}));
    EXPECT_EQ(search.PortNumber, 101);
    EXPECT_TRUE(search.IsMakerAdapter());

    fs::remove_all(sys / "class" / "tty" / "ttyUSB0");
    EXPECT_TRUE(search.PortChanged());
    EXPECT_EQ(Entries(search), (std::vector<std::string>{"COM1"}));
    EXPECT_EQ(search.PortNumber, 1);
    EXPECT_FALSE(search.IsMakerAdapter());
}

}  // namespace

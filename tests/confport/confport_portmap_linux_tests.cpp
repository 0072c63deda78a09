/*
 * Builds made-up sysfs and dev trees holding a plain UART and the maker's adapter, and names their
 * ports through the POSIX port map. The dialog then reads that map through a registry view, just
 * as it reads registry values, and the test checks the items it lists and which one it selects.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/portmap/posix_port_map.h"
#include "platform/registry/registry_from_port_map.h"
#include "tests/confport/conf_port_test.h"
#include "tests/support/fake_sysfs.h"
#include "tests/support/temp_dir.h"

using namespace platform;

namespace {

using namespace confport_test;

// The machine's port map on a made-up sysfs tree with a real UART and the maker's adapter.
TEST_F(ConfPortTest, ShowsTheAdapterFromTheMachinesPortMap) {
    namespace fs = std::filesystem;
    const test_support::TempDir tempDir("confport");
    const fs::path root = tempDir.Path();
    const fs::path sys = root / "sys";
    const fs::path dev = root / "dev";
    test_support::AddFakeTty(sys, dev, {"ttyS0", "serial8250", "4", ""});
    test_support::AddFakeTty(sys, dev, {"ttyUSB0", "cp210x", "4", ""});
    PosixPortMap map(sys, root / "map", dev);
    RegistryFromPortMap registry(map);

    TConfPort dialog(nullptr, registry);
    ShowModal(dialog, [&] { CloseBox(dialog); });
    // The adapter's item carries the " : KELDRAN" suffix and is preselected, so the dialog's port
    // number is 101, not the UART's 1.
    EXPECT_EQ(ItemsOf(dialog.RadioGroupPortSerie),
              (std::vector<std::string>{"COM1", "COM101 : KELDRAN"}));
    EXPECT_EQ(dialog.RadioGroupPortSerie.ItemIndex(), 1);
    EXPECT_EQ(dialog.GetPortNumber(), 101);
}

}  // namespace

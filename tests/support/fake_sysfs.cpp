/*
 * Builds fake sysfs, /dev and /proc trees under test directories. It lays out tty classes with
 * device and driver links, USB serial adapters with their interface, driver and port, and
 * processes with their command name and open-file links. Links are relative, so a tree resolves
 * wherever its root is placed.
 */
#include "tests/support/fake_sysfs.h"

#include <fstream>

namespace test_support {

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

void WriteTextFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    WriteFile(path, text);
}

void AddFakeTty(const fs::path& sys, const fs::path& dev, const FakeTty& tty) {
    const fs::path ttyDir = sys / "class" / "tty" / tty.name;
    fs::create_directories(ttyDir);
    fs::create_directories(dev);
    if (tty.hasDevice) {
        const fs::path device = sys / "devices" / (tty.name + "-port");
        fs::create_directories(device);
        // From class/tty/<name>, three levels up reach the root, so the link lands on
        // devices/<name>-port; a second call for the same name throws because the link already
        // exists.
        fs::create_directory_symlink("../../../devices/" + tty.name + "-port", ttyDir / "device");
        if (!tty.driver.empty()) {
            fs::create_directories(sys / "bus" / "any" / "drivers" / tty.driver);
            fs::create_directory_symlink("../../bus/any/drivers/" + tty.driver, device / "driver");
        }
    }
    if (!tty.type.empty()) {
        WriteFile(ttyDir / "type", tty.type + "\n");
    }
    if (!tty.dev.empty()) {
        WriteFile(ttyDir / "dev", tty.dev + "\n");
    }
    // The device node is always written, even for a tty without a device link.
    WriteFile(dev / tty.name, "");
}

void AddFakeUsbSerial(const fs::path& sys, const fs::path& dev, const FakeUsbSerial& adapter) {
    const fs::path devices = sys / "bus" / "usb" / "devices";
    const fs::path device = devices / adapter.device;
    // Without a colon, both attributes receive the whole id, since npos + 1 wraps to 0.
    const size_t colon = adapter.usbId.find(':');
    WriteTextFile(device / "idVendor", adapter.usbId.substr(0, colon) + "\n");
    WriteTextFile(device / "idProduct", adapter.usbId.substr(colon + 1) + "\n");
    if (!adapter.product.empty()) {
        // Plain WriteFile is enough here because WriteTextFile above created the device folder.
        WriteFile(device / "product", adapter.product + "\n");
    }
    const fs::path interface = devices / (adapter.device + ":1.0");
    fs::create_directories(interface);
    if (!adapter.driver.empty()) {
        fs::create_directories(sys / "bus" / "usb" / "drivers" / adapter.driver);
        fs::create_directory_symlink("../../drivers/" + adapter.driver, interface / "driver");
        // Only drivers of the USB serial core get a folder under bus/usb-serial, which excludes
        // usbfs and cdc_acm whatever serialDriver says.
        if (adapter.serialDriver && adapter.driver != "usbfs" && adapter.driver != "cdc_acm") {
            fs::create_directories(sys / "bus" / "usb-serial" / "drivers" / adapter.driver);
        }
    }
    if (!adapter.tty.empty()) {
        const bool modem = adapter.tty.starts_with("ttyACM");
        // Modem ports sit in a tty folder of the interface, other ports directly in the interface
        // folder.
        fs::create_directories(modem ? interface / "tty" / adapter.tty : interface / adapter.tty);
        fs::create_directories(dev);
        WriteFile(dev / adapter.tty, "");
    }
}

void AddFakeProcess(const fs::path& proc, const FakeProcess& process) {
    const fs::path dir = proc / std::to_string(process.pid);
    WriteTextFile(dir / "comm", process.name + "\n");
    if (!process.inspectable) {
        // Root lists any folder whatever its mode, so a file stands for the unlistable folder.
        WriteFile(dir / "fd", "");
        return;
    }
    fs::create_directories(dir / "fd");
    for (size_t fd = 0; fd < process.openFiles.size(); ++fd) {
        // Link targets need not exist, and fd numbers follow the vector's order.
        fs::create_symlink(process.openFiles[fd], dir / "fd" / std::to_string(fd));
    }
}

}  // namespace test_support

#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// One tty as the kernel shows it in sysfs.
struct FakeTty {
    std::string name;
    std::string driver;     // empty: no driver link
    std::string type;       // content of the `type` attribute ("4": a UART is present), empty: none
    std::string dev;        // content of the `dev` attribute, empty: none
    bool hasDevice = true;  // false: a virtual tty without a device link
};

// Lays a tty out under sys as the kernel does: class/tty/<name>/device -> the device, whose
// driver link points into the bus's drivers; its device node is a plain file under dev.
void AddFakeTty(const std::filesystem::path& sys, const std::filesystem::path& dev,
                const FakeTty& tty);

// One USB serial adapter as the kernel shows it under bus/usb/devices: the device (USB id,
// product) and its first interface, with the driver bound to it and the tty attached.
struct FakeUsbSerial {
    std::string device = "1-1";
    std::string usbId = "10c4:ea60";
    std::string product;
    std::string driver;        // empty: none bound; "usbfs": claimed by a program
    std::string tty;           // empty: no port; ttyACM<n> is laid out as the modem driver does
    bool serialDriver = true;  // the driver registers with the USB serial core (not usbfs, cdc_acm)
};

// Lays the adapter out under sys, with its driver among the USB serial core's drivers when it
// is one; the tty gets a plain file under dev.
void AddFakeUsbSerial(const std::filesystem::path& sys, const std::filesystem::path& dev,
                      const FakeUsbSerial& adapter);

// One process as /proc shows it: its command name and where its open files lead.
struct FakeProcess {
    long pid = 0;
    std::string name;
    std::vector<std::string> openFiles;  // fd link targets, fd 0 upwards
    bool inspectable = true;             // false: its fd folder cannot be listed, as another user's
};

void AddFakeProcess(const std::filesystem::path& proc, const FakeProcess& process);

// Writes text to path, creating the folders above it.
void WriteTextFile(const std::filesystem::path& path, const std::string& text);

}  // namespace test_support

/*
 * Tests the framework's registry reader and the port search against the system's serial-port key,
 * using five values of different types that the fixture adds. SetUp writes each value with
 * RegSetValueExW, and TearDown deletes the same values by name, leaving whatever the machine
 * already lists. If the key cannot be created, key_ stays null and TearDown returns early. The
 * first test checks how each value type is reported and read; the second checks which values the
 * port search lists and which one it selects.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/registry_source.h"
#include "platform/unicode/utf16.h"
#include "reading/port_search.h"

// The system's serial-port key read through the registry source, with values the test adds
// next to whatever the machine lists there. Under Wine the key is volatile: it lives as long as
// the Wine server, so the values are added here, while the server runs.
namespace {

using platform::TRegDataType;

// The same key in two forms: the wide, relative form for the Win32 calls, and the UTF-8 form with
// a leading backslash for the framework's key paths.
constexpr const wchar_t* kSerialCommKey = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr const char* kKey = "\\HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Exactly one of text and bytes is filled; SetUp tells them apart by whether text is empty.
struct TestValue {
    std::string name;  // UTF-8
    DWORD type;
    // The explicit lengths keep the NULs, so L"COM217\0" with length 7 counts its terminator, and
    // the multi-string is 6+1+6+1+1 = 15 characters.
    std::wstring text;        // for the text types, NULs included as the registry keeps them
    std::vector<BYTE> bytes;  // for the other types
};

// Returns a fresh list on each call, so SetUp, TearDown and the tests all work from the same
// values.
std::vector<TestValue> TestValues() {
    // Number7 holds 221 as little-endian DWORD bytes, and Binary7 holds the characters of a port
    // name, so only the value type can keep either of them out of the port list.
    return {
        {"\\Device\\Silabser7", REG_SZ, std::wstring(L"COM217\0", 7), {}},
        {"\\Device\\Serial7 é", REG_EXPAND_SZ, std::wstring(L"COM218\0", 7), {}},
        {"\\Device\\Multi7", REG_MULTI_SZ, std::wstring(L"COM219\0COM220\0\0", 15), {}},
        {"\\Device\\Number7", REG_DWORD, {}, {221, 0, 0, 0}},
        {"\\Device\\Binary7", REG_BINARY, {}, {'C', 'O', 'M', '2', '2', '2'}},
    };
}

class SerialCommKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, nullptr,
                                    REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key_, nullptr),
                  ERROR_SUCCESS)
            << "the serial-port key cannot be written here (not under Wine?)";
        for (const TestValue& value : TestValues()) {
            const bool text = !value.text.empty();
            const auto* data =
                text ? reinterpret_cast<const BYTE*>(value.text.data()) : value.bytes.data();
            // The size is in bytes: 7 * 2 = 14 for COM217 with its NUL, and 15 * 2 = 30 for the
            // multi-string.
            const DWORD size =
                static_cast<DWORD>(text ? value.text.size() * sizeof(wchar_t) : value.bytes.size());
            ASSERT_EQ(::RegSetValueExW(key_, platform::Utf16FromUtf8(value.name).c_str(), 0,
                                       value.type, data, size),
                      ERROR_SUCCESS)
                << value.name;
        }
    }

    void TearDown() override {
        // A failed ASSERT in SetUp still runs TearDown, so a key that was never opened must not be
        // used.
        if (key_ == nullptr) {
            return;
        }
        for (const TestValue& value : TestValues()) {
            ::RegDeleteValueW(key_, platform::Utf16FromUtf8(value.name).c_str());
        }
        ::RegCloseKey(key_);
    }

    HKEY key_ = nullptr;
};

TEST_F(SerialCommKeyTest, EveryValueTypeReadsAsTheFrameworkReadsIt) {
    platform::TRegistry registry(platform::RealRegistry(), platform::kKeyRead);
    registry.SetRootKey(platform::kHkeyLocalMachine);
    ASSERT_TRUE(registry.KeyExists(kKey));
    EXPECT_FALSE(registry.KeyExists("\\HARDWARE\\DEVICEMAP\\NOSUCHKEY"));
    ASSERT_TRUE(registry.OpenKeyReadOnly(kKey));

    platform::TRegKeyInfo info;
    ASSERT_TRUE(registry.GetKeyInfo(info));
    // The checks use "at least" because the machine may list values of its own in the same key.
    EXPECT_GE(info.NumValues, TestValues().size());
    EXPECT_GE(info.MaxValueLen, std::wstring(L"\\Device\\Silabser7").size());
    // 15 wide characters make 30 bytes, the largest data among the test values.
    EXPECT_GE(info.MaxDataLen, 15 * sizeof(wchar_t)) << "the multi-string's bytes";

    platform::TStringList list;
    registry.GetValueNames(list);
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) {
        // The names arrive as UTF-8, so the value with "é" must match its UTF-8 spelling.
        names.push_back(list[i]);
    }
    for (const TestValue& value : TestValues()) {
        EXPECT_NE(std::ranges::find(names, value.name), names.end())
            << value.name << " enumerated by its UTF-8 name";
    }

    EXPECT_EQ(registry.GetDataType("\\Device\\Silabser7"), TRegDataType::rdString);
    EXPECT_EQ(registry.GetDataType("\\Device\\Serial7 é"), TRegDataType::rdExpandString);
    // The multi-string is reported as rdUnknown, the same as Gone7, which is never added.
    EXPECT_EQ(registry.GetDataType("\\Device\\Multi7"), TRegDataType::rdUnknown);
    EXPECT_EQ(registry.GetDataType("\\Device\\Number7"), TRegDataType::rdInteger);
    EXPECT_EQ(registry.GetDataType("\\Device\\Binary7"), TRegDataType::rdBinary);
    EXPECT_EQ(registry.GetDataType("\\Device\\Gone7"), TRegDataType::rdUnknown);
    EXPECT_EQ(registry.ReadString("\\Device\\Silabser7"), "COM217");
    EXPECT_EQ(registry.ReadString("\\Device\\Serial7 é"), "COM218");
    // ReadString throws on non-text types instead of converting them.
    EXPECT_THROW(registry.ReadString("\\Device\\Number7"), platform::ERegistryException);
    EXPECT_THROW(registry.ReadString("\\Device\\Binary7"), platform::ERegistryException);
}

// The port search over the system's key: the text values are ports, the maker's adapter is
// chosen, the other types are passed over.
TEST_F(SerialCommKeyTest, PortSearchChoosesTheMakersAdapter) {
    PortSearch search(platform::RealRegistry());
    ASSERT_TRUE(search.SearchPorts());
    std::vector<std::string> entries;
    for (int i = 0; i < search.PortList.Count(); ++i) {
        entries.push_back(search.PortList[i]);
    }
    const auto listed = [&entries](const std::string& entry) {
        return std::ranges::find(entries, entry) != entries.end();
    };
    // Only the expand-string value is expected among the other ports; the multi-string, DWORD and
    // binary ports must not appear.
    EXPECT_TRUE(listed("COM218"));
    for (const char* passedOver : {"COM219", "COM220", "COM221", "COM222"}) {
        EXPECT_FALSE(listed(passedOver)) << passedOver;
    }
    // The port number 217 comes from the \Device\Silabser7 value.
    EXPECT_EQ(search.PortNumber, 217);
    EXPECT_TRUE(search.IsMakerAdapter());
    // The selected entry begins with "COM217 " followed by more text, so it is not expected to
    // equal "COM217" exactly.
    EXPECT_EQ(search.PortList[search.SelectedIndex].rfind("COM217 ", 0), 0u);
}

}  // namespace

/*
 * Tests for the registry layer, run against a recording in-memory registry and against one built
 * on a port map. TRegistry takes its key source and a default access when it is built, needs
 * SetRootKey before paths under the local machine resolve, and holds at most one current key that
 * GetKeyInfo, GetValueNames, GetDataType and ReadString then read from. RegistryFromPortMap
 * answers only the serial-port key and fills it from a PortMap scan. PortMapFromRegistry goes the
 * other way and builds PortInfo records from that key's values.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/registry/memory_registry.h"
#include "platform/registry/port_map_from_registry.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_from_port_map.h"

namespace platform {
namespace {

// The leading backslash does not change the lookup: a key added without it is still found by this
// path.
const std::string kKey = "\\HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Seeds the list with a stale entry, so every empty result below also proves that GetValueNames
// clears the list before filling it.
std::vector<std::string> Names(TRegistry& registry) {
    TStringList list;
    list.Add("left over from before");
    registry.GetValueNames(list);
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) {
        names.push_back(list[i]);
    }
    return names;
}

// Gives the access mask of each opening the memory registry recorded, in the order the openings
// were asked, whether or not they were granted.
std::vector<RegAccess> AccessesAsked(const MemoryRegistry& memory) {
    std::vector<RegAccess> accesses;
    for (const MemoryRegistry::Opening& opening : memory.Openings()) {
        accesses.push_back(opening.access);
    }
    return accesses;
}

// One row per grant: what the key allows, what KeyExists and OpenKeyReadOnly then return, and
// every mask asked along the way.
struct RightsCase {
    const char* what;
    bool keyPresent;
    RegAccess granted;
    bool exists;
    bool opens;
    std::vector<RegAccess> asked;  // by KeyExists, then by OpenKeyReadOnly
};

TEST(RegistryTest, ExistenceAndReadOnlyOpeningAskForTheirRights) {
    // KeyExists asks a single mask, while OpenKeyReadOnly walks down its masks and stops at the
    // first one granted. With 0x20009 granted, the opening is refused 0x20019 and then granted
    // 0x20009, which gives three entries. With queries only, KeyExists fails at its only mask, yet
    // the opening reaches 0x0001 and succeeds.
    const std::vector<RightsCase> cases = {
        {"full rights", true, kKeyAllAccess, true, true, {0x20009, 0x20019}},
        {"no notification", true, 0x20009, true, true, {0x20009, 0x20019, 0x20009}},
        {"queries only", true, kKeyQueryValue, false, true, {0x20009, 0x20019, 0x20009, 0x0001}},
        {"no rights", true, 0, false, false, {0x20009, 0x20019, 0x20009, 0x0001}},
        {"missing key", false, kKeyAllAccess, false, false, {0x20009, 0x20019, 0x20009, 0x0001}},
    };
    for (const RightsCase& c : cases) {
        // A fresh memory registry per row keeps one row's recorded openings out of the next row.
        MemoryRegistry memory;
        if (c.keyPresent) {
            memory.AddKey(kKey).grantedAccess = c.granted;
        }
        TRegistry registry(memory, kKeyRead);
        registry.SetRootKey(kHkeyLocalMachine);
        EXPECT_EQ(registry.KeyExists(kKey), c.exists) << c.what;
        // OpenKeyCount counts keys still open, so zero shows that KeyExists released what it
        // opened, even when it returned true.
        EXPECT_EQ(memory.OpenKeyCount(), 0) << c.what << ": the existence test closes its key";
        EXPECT_EQ(registry.OpenKeyReadOnly(kKey), c.opens) << c.what;
        EXPECT_EQ(registry.HasCurrentKey(), c.opens) << c.what;
        EXPECT_EQ(AccessesAsked(memory), c.asked) << c.what;
    }
}

TEST(RegistryTest, PathsStartAtTheRootKeyWhateverTheirCase) {
    MemoryRegistry memory;
    memory.AddKey("HARDWARE\\DEVICEMAP\\SERIALCOMM");
    TRegistry registry(memory, kKeyRead);
    EXPECT_EQ(registry.RootKey(), kHkeyCurrentUser);
    EXPECT_FALSE(registry.KeyExists(kKey));  // not under the default root
    registry.SetRootKey(kHkeyLocalMachine);
    EXPECT_TRUE(registry.KeyExists(kKey));
    // Matching ignores case.
    EXPECT_TRUE(registry.KeyExists("hardware\\devicemap\\serialcomm"));
    // Adding a key does not make its parent exist here.
    EXPECT_FALSE(registry.KeyExists("\\HARDWARE\\DEVICEMAP"));
}

TEST(RegistryTest, CurrentKeyIsClosedWhenReplacedOrReleased) {
    MemoryRegistry memory;
    memory.AddKey(kKey);
    {
        TRegistry registry(memory, kKeyRead);
        registry.SetRootKey(kHkeyLocalMachine);
        ASSERT_TRUE(registry.OpenKeyReadOnly(kKey));
        // A second opening of the same path replaces the current key and closes the replaced one,
        // which leaves one key open.
        ASSERT_TRUE(registry.OpenKeyReadOnly(kKey));
        EXPECT_EQ(memory.OpenKeyCount(), 1);
        EXPECT_FALSE(registry.OpenKeyReadOnly("\\SOFTWARE"));
        EXPECT_TRUE(registry.HasCurrentKey()) << "a failed opening keeps the current key";
        // Setting the root, even to the same one, closes the current key.
        registry.SetRootKey(kHkeyLocalMachine);
        EXPECT_EQ(memory.OpenKeyCount(), 0);
        ASSERT_TRUE(registry.OpenKeyReadOnly(kKey));
    }
    // Destroying the registry closes the key that was left current.
    EXPECT_EQ(memory.OpenKeyCount(), 0);
}

TEST(RegistryTest, KeyInfoAndValueNames) {
    MemoryRegistry memory;
    MemoryRegistry::Key& key = memory.AddKey(kKey);
    TRegistry registry(memory, kKeyRead);
    registry.SetRootKey(kHkeyLocalMachine);
    TRegKeyInfo info;
    // With no current key, GetKeyInfo fails and the value names come back empty, after Names has
    // cleared its stale entry.
    EXPECT_FALSE(registry.GetKeyInfo(info)) << "no key is current";
    EXPECT_TRUE(Names(registry).empty());

    ASSERT_TRUE(registry.OpenKeyReadOnly(kKey));
    ASSERT_TRUE(registry.GetKeyInfo(info));
    EXPECT_EQ(info.NumValues, 0u);
    EXPECT_TRUE(Names(registry).empty());

    memory.AddString(kKey, "\\Device\\Serial1", "COM2");
    memory.AddString(kKey, "\\Device\\Serial0", "COM1");
    // Pushed directly so that its queryable flag can be false. The name still counts in NumValues
    // and still appears among the names, which keep the order of insertion.
    key.values.push_back({"\\Device\\Gone0", kRegSz, "COM9", false});
    ASSERT_TRUE(registry.OpenKeyReadOnly(kKey));
    ASSERT_TRUE(registry.GetKeyInfo(info));
    EXPECT_EQ(info.NumValues, 3u);
    // MaxValueLen is the length in characters of the longest value name: \Device\Serial1 has 15,
    // \Device\Gone0 has 13.
    EXPECT_EQ(info.MaxValueLen, 15u);
    EXPECT_EQ(Names(registry), (std::vector<std::string>{"\\Device\\Serial1", "\\Device\\Serial0",
                                                         "\\Device\\Gone0"}));

    // Once the key refuses its info, GetKeyInfo fails even though the opening succeeds.
    key.infoReadable = false;
    ASSERT_TRUE(registry.OpenKeyReadOnly(kKey));
    EXPECT_FALSE(registry.GetKeyInfo(info));
}

// One value per row, with its expected data type and text.
struct ValueCase {
    const char* name;
    RegValueType type;
    std::string data;
    bool queryable;
    TRegDataType dataType;
    std::string text;  // what ReadString gives; "!" when it raises
};

TEST(RegistryTest, DataTypeAndTextOfEachKindOfValue) {
    // A string value's text stops at its first NUL, and one with no NUL is taken whole. An
    // expandable string comes back with %PORT% unexpanded. Integer, binary and multi-string values
    // make ReadString raise, while a value that cannot be queried reads as unknown type and empty
    // text without raising.
    const std::vector<ValueCase> cases = {
        {"sz", kRegSz, std::string("COM1\0", 5), true, TRegDataType::rdString, "COM1"},
        {"sz cut at NUL", kRegSz, std::string("COM1\0COM2\0", 10), true, TRegDataType::rdString,
         "COM1"},
        {"sz without NUL", kRegSz, "COM3", true, TRegDataType::rdString, "COM3"},
        {"sz empty", kRegSz, "", true, TRegDataType::rdString, ""},
        {"expand", kRegExpandSz, std::string("%PORT%\0", 7), true, TRegDataType::rdExpandString,
         "%PORT%"},
        {"dword", kRegDword, std::string("\x04\0\0\0", 4), true, TRegDataType::rdInteger, "!"},
        {"binary", kRegBinary, "\x01\x02", true, TRegDataType::rdBinary, "!"},
        {"multi", kRegMultiSz, std::string("COM1\0COM2\0\0", 11), true, TRegDataType::rdUnknown,
         "!"},
        {"vanished", kRegSz, std::string("COM4\0", 5), false, TRegDataType::rdUnknown, ""},
    };
    MemoryRegistry memory;
    for (const ValueCase& c : cases) {
        // AddKey on a path already present returns that same key, so every row's value lands in
        // the one key opened below.
        memory.AddKey(kKey).values.push_back({c.name, c.type, c.data, c.queryable});
    }
    TRegistry registry(memory, kKeyRead);
    registry.SetRootKey(kHkeyLocalMachine);
    ASSERT_TRUE(registry.OpenKeyReadOnly(kKey));
    for (const ValueCase& c : cases) {
        EXPECT_EQ(registry.GetDataType(c.name), c.dataType) << c.name;
        if (c.text == "!") {
            EXPECT_THROW(registry.ReadString(c.name), ERegistryException) << c.name;
        } else {
            EXPECT_EQ(registry.ReadString(c.name), c.text) << c.name;
        }
    }
    // A missing value behaves like the unqueryable one: unknown type, empty text and no exception.
    EXPECT_EQ(registry.GetDataType("no such value"), TRegDataType::rdUnknown);
    EXPECT_EQ(registry.ReadString("no such value"), "");
}

// Hands out its ports on each Scan and counts every call. When fails is set it raises instead,
// standing for a map that cannot be read.
class FakePortMap : public PortMap {
  public:
    std::vector<PortInfo> ports;
    bool fails = false;
    int scans = 0;
    std::vector<PortInfo> Scan() override {
        ++scans;
        if (fails) {
            throw std::runtime_error("unreadable");
        }
        return ports;
    }
};

// Builds a port whose data is "COM" plus its number; for example, 101 gives "COM101".
PortInfo Port(int number, const std::string& valueName) {
    PortInfo port;
    port.comNumber = number;
    port.valueName = valueName;
    port.data = "COM" + std::to_string(number);
    return port;
}

TEST(RegistryFromPortMapTest, SerialPortKeyListsTheMapsPortsAsTextValues) {
    FakePortMap map;
    map.ports = {Port(1, "\\Device\\Serial0"), Port(101, "\\Device\\Silabser0"),
                 Port(201, "\\Device\\USBSER000")};
    RegistryFromPortMap source(map);
    TRegistry registry(source, kKeyRead);
    registry.SetRootKey(kHkeyLocalMachine);
    ASSERT_TRUE(registry.KeyExists(kKey));
    ASSERT_TRUE(registry.OpenKeyReadOnly(kKey));
    // Value names follow the order of the map's ports.
    EXPECT_EQ(Names(registry), (std::vector<std::string>{"\\Device\\Serial0", "\\Device\\Silabser0",
                                                         "\\Device\\USBSER000"}));
    for (const PortInfo& port : map.ports) {
        EXPECT_EQ(registry.GetDataType(port.valueName), TRegDataType::rdString);
        EXPECT_EQ(registry.ReadString(port.valueName), port.data);
    }

    // The open key keeps what the map held when it was opened; the next opening sees the change.
    map.ports.pop_back();
    EXPECT_EQ(Names(registry).size(), 3u);
    ASSERT_TRUE(registry.OpenKeyReadOnly(kKey));
    EXPECT_EQ(Names(registry).size(), 2u);
}

TEST(RegistryFromPortMapTest, OtherKeysAndWritingAreRefused) {
    FakePortMap map;
    map.ports = {Port(1, "\\Device\\Serial0")};
    RegistryFromPortMap source(map);
    // Only the serial-port key under the local machine, matched without regard to case and opened
    // for reading, yields a key. Another root, the key's parent, a subkey, or a write or
    // all-access request each gets null.
    EXPECT_NE(source.OpenKey(kHkeyLocalMachine, "hardware\\devicemap\\serialcomm", kKeyRead),
              nullptr);
    EXPECT_EQ(source.OpenKey(kHkeyCurrentUser, kKey, kKeyRead), nullptr);
    EXPECT_EQ(source.OpenKey(kHkeyLocalMachine, "\\HARDWARE\\DEVICEMAP", kKeyRead), nullptr);
    EXPECT_EQ(source.OpenKey(kHkeyLocalMachine, kKey + "\\Sub", kKeyRead), nullptr);
    EXPECT_EQ(source.OpenKey(kHkeyLocalMachine, kKey, kKeySetValue), nullptr);
    EXPECT_EQ(source.OpenKey(kHkeyLocalMachine, kKey, kKeyAllAccess), nullptr);
}

TEST(RegistryFromPortMapTest, MapWithoutPortsShowsAnEmptyKeyAndAFailingMapAnUnreadableKey) {
    FakePortMap map;
    RegistryFromPortMap source(map);
    TRegistry registry(source, kKeyRead);
    registry.SetRootKey(kHkeyLocalMachine);
    ASSERT_TRUE(registry.KeyExists(kKey));
    EXPECT_EQ(map.scans, 0);  // asking whether the key exists scans nothing
    ASSERT_TRUE(registry.OpenKeyReadOnly(kKey));
    TRegKeyInfo info;
    ASSERT_TRUE(registry.GetKeyInfo(info));
    EXPECT_EQ(info.NumValues, 0u);
    // KeyExists scanned nothing, so the single scan comes from opening the key and reading its
    // info.
    EXPECT_EQ(map.scans, 1);

    // A failing scan still leaves the key existing and openable; the failure shows only as
    // GetKeyInfo returning false.
    map.fails = true;
    EXPECT_TRUE(registry.KeyExists(kKey));
    ASSERT_TRUE(registry.OpenKeyReadOnly(kKey));
    EXPECT_FALSE(registry.GetKeyInfo(info));
}

}  // namespace
// Where the system keeps its own port list (Windows), the port map is read from the serial-port
// key: every text value holding "COMn", in COM order, its driver from the value name, its node
// from the system's name for COMn; anything else in the key is passed over.
TEST(PortMapFromRegistryTest, PortsAreTheKeysComValuesInNumberOrder) {
    platform::MemoryRegistry registry;
    auto& key = registry.AddKey(platform::kSerialCommKeyPath);
    // Of these eight values, three become ports. The second is cut at its NUL to "COM1", and the
    // expandable string counts as text. The unqueryable value, the integer, "LPT1", a bare "COM"
    // and a number too long for an int are all passed over.
    key.values = {
        {"\\Device\\Silabser0", platform::kRegSz, "COM12", true},
        {"\\Device\\Serial0", platform::kRegSz, std::string("COM1\0", 5), true},
        {"\\Device\\VCP3", platform::kRegExpandSz, "COM7", true},
        {"\\Device\\Gone1", platform::kRegSz, "COM8", false},
        {"\\Device\\Number", platform::kRegDword, std::string("\x05\0\0\0", 4), true},
        {"\\Device\\Odd", platform::kRegSz, "LPT1", true},
        {"\\Device\\Bare", platform::kRegSz, "COM", true},
        {"\\Device\\Huge", platform::kRegSz, "COM99999999999", true},
    };
    // Stands for the system's own name lookup. COM7 gets no name, so that port's node stays empty.
    platform::PortMapFromRegistry map(registry, [](int com) -> std::optional<std::string> {
        if (com == 7) {
            return std::nullopt;
        }
        return "\\Device\\Port" + std::to_string(com);
    });

    const std::vector<platform::PortInfo> ports = map.Scan();
    ASSERT_EQ(ports.size(), 3u);
    const struct {
        int com;
        const char* valueName;
        const char* driver;
        const char* node;
    } expected[] = {
        {1, "\\Device\\Serial0", "Serial", "\\Device\\Port1"},
        {7, "\\Device\\VCP3", "VCP", ""},
        {12, "\\Device\\Silabser0", "Silabser", "\\Device\\Port12"},
    };
    for (size_t i = 0; i < ports.size(); ++i) {
        EXPECT_EQ(ports[i].comNumber, expected[i].com);
        EXPECT_EQ(ports[i].data, "COM" + std::to_string(expected[i].com));
        EXPECT_EQ(ports[i].valueName, expected[i].valueName);
        EXPECT_EQ(ports[i].driver, expected[i].driver);
        EXPECT_EQ(ports[i].deviceNode, expected[i].node);
    }
    // A COM port the system knows is reached even when the key does not list it.
    EXPECT_EQ(map.DeviceNodeFor(30), "\\Device\\Port30");
    EXPECT_EQ(map.DeviceNodeFor(7), std::nullopt);

    // With the key removed, Scan returns no port rather than raising.
    registry.RemoveKey(platform::kSerialCommKeyPath);
    EXPECT_TRUE(map.Scan().empty()) << "no key: no port";
}

}  // namespace platform

/*
 * Tests PortSearch on a MemoryRegistry that holds the serial-port key: how PortNumberFromName
 * reads a number out of an entry, and how a search lists the key's text values in ascending byte
 * order without duplicates and chooses one. It also covers what SearchPorts and PortChanged return
 * and when the queries search at all. Most tests fill the key, run a search, then compare
 * PortList, SelectedIndex and PortNumber, and use the registry's records to check that no key is
 * left open and how many searches ran.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/registry/memory_registry.h"
#include "reading/port_search.h"

namespace {

using platform::kRegDword;
using platform::kRegExpandSz;
using platform::kRegMultiSz;
using platform::kRegSz;
using platform::MemoryRegistry;
using platform::SnapshotValue;

const std::string kKey = "\\HARDWARE\\DEVICEMAP\\SERIALCOMM";

// A text value as the registry stores it, with its ending NUL.
SnapshotValue Text(const std::string& name, const std::string& text,
                   platform::RegValueType type = kRegSz) {
    // The expected entries hold the text without this NUL; for example, Text(n, "COM1") is listed
    // as "COM1".
    return {name, type, text + '\0'};
}

SnapshotValue Dword(const std::string& name) {
    // A four-byte DWORD value; every case expects values of this type to be left out of the list,
    // as WorkedExample shows for \Device\Other0.
    return {name, kRegDword, std::string("\x01\0\0\0", 4)};
}

std::vector<std::string> Entries(const PortSearch& search) {
    std::vector<std::string> entries;
    for (int i = 0; i < search.PortList.Count(); ++i) {
        entries.push_back(search.PortList[i]);
    }
    return entries;
}

// Every search starts with exactly one existence test of the key.
int Searches(const MemoryRegistry& memory) {
    // Counting those tests gives the number of searches run, which tells whether a query searched
    // or answered from a held port.
    return static_cast<int>(
        std::ranges::count_if(memory.Openings(), [](const MemoryRegistry::Opening& opening) {
            return opening.access == platform::kKeyExistsRights;
        }));
}

struct NameCase {
    std::string text;
    int32_t number;
};

// The cases pin the rules: blanks such as space, tab, CR and LF around the text are dropped, and
// COM matches in either case. The number ends at the first non-digit ("COM3COM4" gives 3), and
// leading zeros are read. A blank between COM and the digits gives 0, and so does a value past
// 2147483647, rather than wrapping.
TEST(PortNumberFromNameTest, WorkedExamples) {
    const std::vector<NameCase> cases = {
        {"COM4 : KELDRAN", 4},
        {" com12 ", 12},
        {"COM10", 10},
        {"COM100", 100},
        {"COM90", 90},
        {"COMX1", 0},
        {"XYZ", 0},
        {"AB12", 12},
        {" com7 : KELDRAN ", 7},
        {"\tCOM3\r\n", 3},
        {"COM007", 7},
        {"COM0", 0},
        {"COM2147483647", 2147483647},
        {"COM2147483648", 0},
        {"COM12345678901", 0},
        {"COM 5", 0},
        {"XCOM5", 5},
        {"COM3COM4", 3},
        {"\xA0"
         "AB12",
         0},  // a byte above 127 is no blank
        // Nothing after "COM", or too short to hold a number without it: no port.
        {"COM", 0},
        {"  COM  ", 0},
        {"COM : KELDRAN", 0},
        {"", 0},
        {"AB", 0},
        {" \t ", 0},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(PortSearch::PortNumberFromName(c.text), c.number) << '"' << c.text << '"';
    }
}

class PortSearchTest : public ::testing::Test {
  protected:
    void SetValues(std::vector<SnapshotValue> values) {
        // AddKey hands back the key's record, creating it when absent, and the values are replaced
        // wholesale.
        memory.AddKey(kKey).values = std::move(values);
    }

    MemoryRegistry memory;
    // Declared after memory, so memory is built first; members are initialised in declaration
    // order, and swapping the two would hand the search an unbuilt registry.
    PortSearch search{memory};
};

// Only the Silabser entry is marked with " : KELDRAN". It is chosen at index 1 though COM1 sorts
// first, and the DWORD value is left out.
TEST_F(PortSearchTest, WorkedExample) {
    SetValues({Text("\\Device\\Serial0", "COM1"), Text("\\Device\\Silabser0", "COM4"),
               Dword("\\Device\\Other0")});
    EXPECT_TRUE(search.PortChanged());
    EXPECT_EQ(Entries(search), (std::vector<std::string>{"COM1", "COM4 : KELDRAN"}));
    EXPECT_EQ(search.SelectedIndex, 1);
    EXPECT_EQ(search.PortNumber, 4);
    EXPECT_TRUE(search.HasPort());
    EXPECT_TRUE(search.IsMakerAdapter());
    EXPECT_EQ(search.GetPortNumber(), 4);
    EXPECT_FALSE(search.PortChanged());
    EXPECT_EQ(memory.OpenKeyCount(), 0) << "every search closes its key";
}

// One change to the key after a first search, with what the next SearchPorts should return and
// leave behind.
struct ResultCase {
    const char* what;
    std::function<void(MemoryRegistry&)> change;
    bool result;
    std::vector<std::string> entries;
    int32_t selectedIndex;
    int32_t portNumber;
};

// Each case follows a search that chose COM4 : KELDRAN at index 1.
TEST_F(PortSearchTest, ResultsByCase) {
    // A missing key, or one with no listable values, is a successful search that empties the list
    // and sets PortNumber to 0 but leaves SelectedIndex at 1. Of these cases, only an unreadable
    // key makes SearchPorts return false.
    const std::vector<ResultCase> cases = {
        {"key absent", [](MemoryRegistry& m) { m.RemoveKey(kKey); }, true, {}, 1, 0},
        {"key unreadable",
         [](MemoryRegistry& m) { m.AddKey(kKey).infoReadable = false; },
         false,
         {},
         1,
         0},
        {"key without values",
         [](MemoryRegistry& m) { m.AddKey(kKey).values.clear(); },
         true,
         {},
         1,
         0},
        {"values",
         [](MemoryRegistry& m) {
             // The previous port 4 is gone, so the first sorted entry, COM2 at index 0, is chosen.
             m.AddKey(kKey).values = {Text("a", "COM7"), Text("b", "COM2")};
         },
         true,
         {"COM2", "COM7"},
         0,
         2},
        {"only values of other types",
         [](MemoryRegistry& m) {
             // A REG_MULTI_SZ value is skipped like a DWORD, even when it holds COM text.
             m.AddKey(kKey).values = {Dword("a"), {"b", kRegMultiSz, std::string("COM1\0\0", 6)}};
         },
         true,
         {},
         1,
         0},
        {"only values gone since the enumeration",
         [](MemoryRegistry& m) {
             // With the fourth field false, the value counts as gone by the time it is read, so it
             // adds no entry.
             m.AddKey(kKey).values = {{"a", kRegSz, "COM1", false}};
         },
         true,
         {},
         1,
         0},
    };
    for (const ResultCase& c : cases) {
        // A registry and search of the case's own, shadowing the fixture's, so no case sees
        // another case's change.
        MemoryRegistry memory;
        memory.AddKey(kKey).values = {Text("\\Device\\Serial0", "COM1"),
                                      Text("\\Device\\Silabser0", "COM4")};
        PortSearch search(memory);
        ASSERT_TRUE(search.SearchPorts());
        ASSERT_EQ(search.SelectedIndex, 1);
        c.change(memory);
        EXPECT_EQ(search.SearchPorts(), c.result) << c.what;
        EXPECT_EQ(Entries(search), c.entries) << c.what;
        EXPECT_EQ(search.SelectedIndex, c.selectedIndex) << c.what;
        EXPECT_EQ(search.PortNumber, c.portNumber) << c.what;
        EXPECT_EQ(memory.OpenKeyCount(), 0) << c.what;
    }
}

// previousNumber is written into PortNumber before the search; changed is what PortChanged should
// return.
struct ChoiceCase {
    const char* what;
    std::vector<SnapshotValue> values;
    int32_t previousNumber;
    std::vector<std::string> entries;
    int32_t selectedIndex;
    int32_t portNumber;
    bool changed;
};

// The cases show the rules. The first marked entry in sorted order wins, even over the previous
// port. Otherwise the last entry whose number equals the previous PortNumber wins, and failing
// that, index 0. Sorting is by bytes, so COM10 comes before COM2, and equal texts give one entry.
TEST_F(PortSearchTest, ChoiceOfThePort) {
    const SnapshotValue com1 = Text("\\Device\\Serial0", "COM1");
    const SnapshotValue com2 = Text("\\Device\\Serial1", "COM2");
    // The Silabser driver name is what marks an entry; the cases show the match is case-sensitive
    // and that KELDRAN already in the data marks an entry too.
    const SnapshotValue adapter5 = Text("\\Device\\Silabser0", "COM5");
    const SnapshotValue adapter3 = Text("\\Device\\Silabser1", "COM3");
    // Worked example: COM2 and COM02 both read as 2 and sort as COM02, COM2, so a previous 2
    // selects index 1, the last of them, and PortChanged reports no change.
    const std::vector<ChoiceCase> cases = {
        {"previous port still listed", {com1, com2}, 2, {"COM1", "COM2"}, 1, 2, false},
        {"first search", {com1, com2}, 0, {"COM1", "COM2"}, 0, 1, true},
        {"previous port gone", {com1, com2}, 7, {"COM1", "COM2"}, 0, 1, true},
        {"last entry with the previous number",
         {com2, Text("x", "COM02")},
         2,
         {"COM02", "COM2"},
         1,
         2,
         false},
        {"two adapters",
         {adapter5, adapter3, com1},
         0,
         {"COM1", "COM3 : KELDRAN", "COM5 : KELDRAN"},
         1,
         3,
         true},
        {"first marked entry ends the scan",
         {adapter5, adapter3},
         5,
         {"COM3 : KELDRAN", "COM5 : KELDRAN"},
         0,
         3,
         true},
        {"marked entry wins over the previous port",
         {com1, adapter5},
         1,
         {"COM1", "COM5 : KELDRAN"},
         1,
         5,
         true},
        {"equal data give one entry",
         {Text("a", "COM3"), Text("b", "COM3")},
         0,
         {"COM3"},
         0,
         3,
         true},
        {"character order",
         {Text("a", "COM2"), Text("b", "COM10"), Text("c", "COM1")},
         10,
         {"COM1", "COM10", "COM2"},
         1,
         10,
         false},
        {"expandable text taken unexpanded, multi-text skipped",
         {Text("a", "COM%N%", kRegExpandSz), Text("b", "COM6", kRegExpandSz),
          Text("c", "COM8", kRegMultiSz)},
         6,
         {"COM%N%", "COM6"},
         1,
         6,
         false},
        {"driver word is case-sensitive",
         {Text("\\Device\\silabser0", "COM4"), com1},
         0,
         {"COM1", "COM4"},
         0,
         1,
         true},
        {"maker word in the data marks it",
         {com1, Text("\\Device\\Serial9", "COM9 KELDRAN")},
         0,
         {"COM1", "COM9 KELDRAN"},
         1,
         9,
         true},
        {"value gone since the enumeration",
         {{"\\Device\\Serial0", kRegSz, "COM1", false}, com2},
         1,
         {"COM2"},
         0,
         2,
         true},
        {"entries without a number",
         {Text("a", "COM"), Text("b", "COM3")},
         3,
         {"COM", "COM3"},
         1,
         3,
         false},
        {"empty entry matches no previous port",
         {Text("a", ""), com2},
         0,
         {"", "COM2"},
         0,
         0,
         false},
    };
    for (const ChoiceCase& c : cases) {
        MemoryRegistry memory;
        memory.AddKey(kKey).values = c.values;
        PortSearch search(memory);
        // Sets the number the search compares against, as an earlier result would.
        search.PortNumber = c.previousNumber;
        // PortChanged compares the chosen number with the previous one, so an empty entry reading
        // as 0 after a previous 0 counts as no change.
        EXPECT_EQ(search.PortChanged(), c.changed) << c.what;
        EXPECT_EQ(Entries(search), c.entries) << c.what;
        EXPECT_EQ(search.SelectedIndex, c.selectedIndex) << c.what;
        EXPECT_EQ(search.PortNumber, c.portNumber) << c.what;
    }
}

// Whether the values are cleared or the key removed, losing the only port counts as a change and
// leaves no port and no adapter.
TEST_F(PortSearchTest, LastPortVanishing) {
    const std::vector<std::function<void(MemoryRegistry&)>> vanishings = {
        [](MemoryRegistry& m) { m.AddKey(kKey).values.clear(); },
        [](MemoryRegistry& m) { m.RemoveKey(kKey); },
    };
    for (const auto& vanish : vanishings) {
        MemoryRegistry memory;
        memory.AddKey(kKey).values = {Text("\\Device\\Serial0", "COM1")};
        PortSearch search(memory);
        ASSERT_TRUE(search.PortChanged());
        ASSERT_TRUE(search.HasPort());
        vanish(memory);
        EXPECT_TRUE(search.PortChanged());
        EXPECT_FALSE(search.HasPort());
        EXPECT_FALSE(search.IsMakerAdapter());
    }
}

// An unreadable key makes the search fail; PortChanged returns false for it, and PortNumber is
// reset to 0.
TEST_F(PortSearchTest, FailedSearchIsReportedByPortChanged) {
    SetValues({Text("\\Device\\Serial0", "COM1")});
    ASSERT_TRUE(search.PortChanged());
    memory.AddKey(kKey).infoReadable = false;
    EXPECT_FALSE(search.PortChanged()) << "even though the number went from 1 to 0";
    EXPECT_EQ(search.PortNumber, 0);
}

// HasPort does not search. IsMakerAdapter and GetPortNumber search while PortNumber is 0, but once
// a port is held they answer from it even after the key changes.
TEST_F(PortSearchTest, QueriesSearchOnlyWhileNoPortIsHeld) {
    EXPECT_FALSE(search.HasPort());
    EXPECT_EQ(Searches(memory), 0);
    EXPECT_FALSE(search.IsMakerAdapter());  // no key: a search that finds nothing
    EXPECT_EQ(Searches(memory), 1);
    EXPECT_EQ(search.GetPortNumber(), 0);
    EXPECT_EQ(Searches(memory), 2);

    SetValues({Text("\\Device\\Silabser0", "COM4")});
    EXPECT_EQ(search.GetPortNumber(), 4);
    EXPECT_EQ(Searches(memory), 3);
    SetValues({Text("\\Device\\Serial0", "COM1")});
    // The key now lists only COM1, yet the held COM4 is still answered.
    EXPECT_EQ(search.GetPortNumber(), 4);
    EXPECT_TRUE(search.IsMakerAdapter());
    EXPECT_TRUE(search.HasPort());
    EXPECT_EQ(Searches(memory), 3) << "a held port is answered without searching";
}

// Runs searches over 600 values of mixed types, drivers and data, then checks the search's
// invariants over three rounds with fewer values each time.
TEST_F(PortSearchTest, HundredsOfPortsAndOddNamesNeverCrash) {
    const std::vector<std::string> oddData = {"",
                                              "COM",
                                              " ",
                                              "COM99999999999",
                                              "com",
                                              "\x01\x02",
                                              "KELDRAN",
                                              "COM-1",
                                              "\xFF\xFE",
                                              "X",
                                              "COM4294967297",
                                              "COM 7",
                                              std::string("CO\0M3", 5)};
    // A fixed seed makes every run build the same values, so a failure repeats.
    std::mt19937 random(20261211);
    std::vector<SnapshotValue> values;
    for (int i = 0; i < 600; ++i) {
        // About one name in five has the Silabser driver, so its entry is marked.
        const std::string name =
            (random() % 5 == 0 ? "\\Device\\Silabser" : "\\Device\\Serial") + std::to_string(i);
        // About a third of the data come from oddData; the rest are COM numbers below 400.
        const std::string data = random() % 3 == 0 ? oddData[random() % oddData.size()]
                                                   : "COM" + std::to_string(random() % 400);
        // One value in six is a DWORD, one in six is gone when read, and the rest are text of SZ
        // or EXPAND_SZ type.
        switch (random() % 6) {
            case 0:
                values.push_back(Dword(name));
                break;
            case 1:
                values.push_back({name, kRegSz, data, false});
                break;
            default:
                values.push_back(Text(name, data, random() % 2 ? kRegSz : kRegExpandSz));
        }
    }
    for (int round = 0; round < 3; ++round) {
        SetValues(values);
        ASSERT_TRUE(search.SearchPorts());
        const std::vector<std::string> entries = Entries(search);
        ASSERT_FALSE(entries.empty());
        // greater_equal finds any neighbours that do not strictly rise, so no hit means ascending
        // order with no duplicates.
        EXPECT_TRUE(std::ranges::adjacent_find(entries, std::ranges::greater_equal{}) ==
                    entries.end())
            << "ascending, without duplicates";
        ASSERT_GE(search.SelectedIndex, 0);
        ASSERT_LT(search.SelectedIndex, search.PortList.Count());
        // The chosen number must be what PortNumberFromName reads from the chosen entry.
        EXPECT_EQ(search.PortNumber,
                  PortSearch::PortNumberFromName(search.PortList[search.SelectedIndex]));
        // An entry counts as marked when it contains KELDRAN, which also catches oddData's bare
        // KELDRAN text.
        const auto firstMarked = std::ranges::find_if(
            entries, [](const std::string& e) { return e.find("KELDRAN") != std::string::npos; });
        if (firstMarked != entries.end()) {
            EXPECT_EQ(search.SelectedIndex, firstMarked - entries.begin());
        }
        // Keeps the first third, so the rounds run on 600, 200 and 66 values.
        values.resize(values.size() / 3);
    }
}

}  // namespace

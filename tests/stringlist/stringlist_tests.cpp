/*
 * Checks TStringList: where sorted adds place each text and which index they return, how equal
 * texts are dropped or kept, and the list error for indexes out of range. Entries copies a list
 * through its index operator so whole contents compare at once. SortedList sets the case rule
 * before turning sorting on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exceptions/exception.h"
#include "platform/stringlist/string_list.h"

namespace platform {
namespace {

std::vector<std::string> Entries(const TStringList& list) {
    std::vector<std::string> entries;
    for (int i = 0; i < list.Count(); ++i) {
        entries.push_back(list[i]);
    }
    return entries;
}

TStringList SortedList(bool caseSensitive) {
    TStringList list;
    list.SetCaseSensitive(caseSensitive);
    list.SetSorted(true);
    return list;
}

struct OrderCase {
    const char* what;
    bool caseSensitive;
    std::vector<std::string> added;
    std::vector<std::string> expected;
};

TEST(StringListTest, SortedInsertionPutsEachTextAtItsPlace) {
    // Sorted order compares character by character, so "COM10" precedes "COM2" ('1' < '2'), and
    // capitals (0x43 for 'C') precede small letters (0x63). A shorter prefix precedes its
    // extensions, and bytes above 127 follow ASCII, which means they compare as unsigned.
    const std::vector<OrderCase> cases = {
        {"digits compare as characters",
         true,
         {"COM2", "COM10", "COM1"},
         {"COM1", "COM10", "COM2"}},
        {"marked entries among plain ones",
         true,
         {"COM5 : KELDRAN", "COM3", "COM3 : KELDRAN", "COM12"},
         {"COM12", "COM3", "COM3 : KELDRAN", "COM5 : KELDRAN"}},
        {"case-sensitive: capitals first", true, {"com1", "COM2"}, {"COM2", "com1"}},
        {"case-insensitive: letters alike", false, {"com2", "COM1"}, {"COM1", "com2"}},
        {"bytes above 127 after ASCII", true, {"\xC9T", "ZZ", "A"}, {"A", "ZZ", "\xC9T"}},
        {"empty text first", true, {"COM1", ""}, {"", "COM1"}},
    };
    for (const OrderCase& c : cases) {
        TStringList list = SortedList(c.caseSensitive);
        for (const std::string& text : c.added) {
            list.Add(text);
        }
        EXPECT_EQ(Entries(list), c.expected) << c.what;
    }
}

TEST(StringListTest, SortedAddReturnsTheIndexWhereTheTextWent) {
    TStringList list = SortedList(true);
    // Each result is the position at that moment: "COM10" goes before "COM2", "COM3" after both at
    // 2, and "COM1" before all, leaving COM1, COM10, COM2, COM3.
    EXPECT_EQ(list.Add("COM2"), 0);
    EXPECT_EQ(list.Add("COM10"), 0);
    EXPECT_EQ(list.Add("COM3"), 2);
    EXPECT_EQ(list.Add("COM1"), 0);
}

TEST(StringListTest, EqualTextIsIgnoredByTheListsComparison) {
    TStringList sensitive = SortedList(true);
    sensitive.Add("COM1");
    sensitive.Add("COM3");
    // A text already present is not added again; Add returns the index of the entry it matched.
    EXPECT_EQ(sensitive.Add("COM3"), 1);
    EXPECT_EQ(sensitive.Add("com3"), 2);  // another text under a case-sensitive comparison
    EXPECT_EQ(Entries(sensitive), (std::vector<std::string>{"COM1", "COM3", "com3"}));

    TStringList insensitive = SortedList(false);
    insensitive.Add("COM3");
    // Under the case-insensitive rule "com3" matches, and the stored spelling "COM3" is kept.
    EXPECT_EQ(insensitive.Add("com3"), 0);
    EXPECT_EQ(Entries(insensitive), (std::vector<std::string>{"COM3"}));

    TStringList accepting = SortedList(true);
    // dupAccept replaces the default rule, so both copies stay.
    accepting.SetDuplicates(TDuplicates::dupAccept);
    accepting.Add("COM3");
    accepting.Add("COM3");
    EXPECT_EQ(accepting.Count(), 2);
}

TEST(StringListTest, UnsortedListKeepsInsertionOrderAndEveryText) {
    TStringList list;
    EXPECT_EQ(list.Add("\\Device\\Serial1"), 0);
    EXPECT_EQ(list.Add("\\Device\\Serial0"), 1);
    EXPECT_EQ(list.Add("\\Device\\Serial1"), 2);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"\\Device\\Serial1", "\\Device\\Serial0",
                                                       "\\Device\\Serial1"}));
}

TEST(StringListTest, SwitchingSortingOnSortsTheEntriesPresent) {
    TStringList list;
    list.SetCaseSensitive(true);
    list.Add("COM2");
    list.Add("com1");
    list.Add("COM10");
    // Turning sorting on reorders the existing entries. Changing the case rule on a sorted list
    // sorts it again, and "com1" then precedes "COM10" as its shorter prefix.
    list.SetSorted(true);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"COM10", "COM2", "com1"}));
    list.SetCaseSensitive(false);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"com1", "COM10", "COM2"}));
}

TEST(StringListTest, IndexOutsideTheListRaisesTheListError) {
    TStringList list;
    list.Add("COM1");
    list.Add("COM2");
    // Both sides are checked: -1 below, then 2 (equal to Count) just above; the message carries
    // the index given.
    for (int index : {-1, 2, 1000}) {
        try {
            (void)list[index];
            ADD_FAILURE() << "no error for index " << index;
        } catch (const EStringListError& error) {
            EXPECT_EQ(error.Message(),
                      "Index de liste hors limites (" + std::to_string(index) + ")");
        }
    }
    EXPECT_EQ(list.Strings(1), "COM2");
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // After Clear even index 0 is out of range, and Strings raises the same error as the index
    // operator.
    EXPECT_THROW((void)list.Strings(0), EStringListError);
}

}  // namespace
}  // namespace platform

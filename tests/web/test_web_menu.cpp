// The menus as the page gets them: the program's own entries, labels as they are, and choices run
// through the program's callbacks.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "velk_web_menu.h"

namespace {

// Both callbacks record here, so a test can tell which one ran and with what value. The list
// outlives a single test, so a test that reads it must clear it first.
std::vector<std::pair<int, int>> calls;  // (callback, value)
void first(int value) { calls.push_back({1, value}); }
void second(int value) { calls.push_back({2, value}); }

TEST(WebMenu, TheAttachedMenuWithItsSubmenuAsJson) {
    MenuRegistry menus;
    const int view = menus.create(first);
    menus.addEntry(" Rotate x ", 1);
    menus.addEntry("Stop Follow Car ", 12);
    EXPECT_EQ(menus.json(), "null") << "nothing is attached yet";
    // Ids count up from 1, and a new menu becomes the one that later addEntry, addSubMenu and
    // attach calls act on. The first menu therefore has to be filled before this line.
    EXPECT_EQ(menus.create(second), 2);
    menus.addEntry(" Reset ", 1);
    menus.addSubMenu(" View Transformations ", view);
    menus.addEntry(" Quit", 2);
    menus.attach();
    EXPECT_EQ(menus.json(),
              "{\"menu\":2,\"entries\":[{\"label\":\" Reset \",\"value\":1},"
              "{\"label\":\" View Transformations \",\"submenu\":{\"menu\":1,\"entries\":["
              "{\"label\":\" Rotate x \",\"value\":1},{\"label\":\"Stop Follow Car \",\"value\":12}]}},"
              "{\"label\":\" Quit\",\"value\":2}]}");
}

TEST(WebMenu, LabelsAreEscapedForJson) {
    MenuRegistry menus;
    menus.create(first);
    menus.addEntry("a \"b\" \\ c\td\n", 1);
    menus.addEntry(nullptr, 2);
    menus.attach();
    EXPECT_EQ(menus.json(), "{\"menu\":1,\"entries\":[{\"label\":\"a \\\"b\\\" \\\\ c\\u0009d\\u000a\",\"value\":1},"
                            "{\"label\":\"\",\"value\":2}]}");
}

TEST(WebMenu, AMenuInsideItselfEndsInsteadOfNestingForever) {
    MenuRegistry menus;
    menus.create(first);
    // Menu 1 holds itself, and id 5 was never created. The size limit below catches nesting that
    // repeats several times before it stops.
    menus.addSubMenu("me", 1);
    menus.addSubMenu("nobody", 5);
    menus.attach();
    const std::string json = menus.json();
    EXPECT_NE(json.find("\"submenu\":null"), std::string::npos) << json;
    EXPECT_LT(json.size(), 200u) << json;
}

TEST(WebMenu, AChoiceRunsTheCallbackOfItsMenu) {
    MenuRegistry menus;
    menus.create(first);
    menus.create(second);
    menus.attach();
    calls.clear();
    // Menu 1 answers although menu 2 is the attached one, and the value reaches the callback even
    // though neither menu has entries.
    EXPECT_TRUE(menus.choose(1, 4));
    EXPECT_TRUE(menus.choose(2, 12));
    // Ids 0 and 3 lie just outside the two that exist; the final comparison shows that they ran no
    // callback.
    EXPECT_FALSE(menus.choose(0, 1));
    EXPECT_FALSE(menus.choose(3, 1));
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 4}, {2, 12}}));
}

}  // namespace

// The two menus: how they are built, and what their entries do.
#include <string>

#include "test_input_fixture.h"

namespace {

using namespace input_test;

// Checks menu building through the calls recorded by the GLUT wrappers, and the entries' effects
// by calling the two callbacks directly, with no real click. State tests restore the start state,
// take a snapshot, run one entry, write the expected changes into that snapshot and compare it
// whole, so an unexpected change fails too. In its modes, 0 and 1 hold coordinate and type, 4 and
// 5 lockon and follow. The reset test instead builds up a state with entries, keys and a drag,
// then checks what survives.
class Menus : public Input {};

TEST_F(Menus, MenuBuildsTheSubmenuThenTheMainMenuAndLeavesTheMainMenuCurrent) {
    menuCalls.clear();
    menu();

    // 17 is the submenu's create and 12 entries, then the main menu's create and 3 items. A
    // different count stops the test here, before the fixed indices below could run past the end.
    ASSERT_EQ(menuCalls.size(), 17u);
    ASSERT_EQ(menuCalls[0].what, "create");
    EXPECT_EQ(menuCalls[0].callback, &VCTransMenu);
    // GLUT hands out the id on creation and the main menu needs it to attach the submenu, hence
    // the submenu comes first.
    const int submenu = menuCalls[0].value;
    // The labels keep their blanks exactly; several have none at one end.
    const char* const viewLabels[12] = {" Rotate x ",      " Rotate y ",     " Rotate z",  " Translate x ",
                                        " Translate y ",   " Translate z",   " Clipping Near ",
                                        " Clipping Far ",  " Angle ",        " Follow Car ",
                                        " Follow Behind Car", "Stop Follow Car "};
    for (int i = 0; i < 12; i++) {
        SCOPED_TRACE("submenu entry " + std::to_string(i + 1));
        EXPECT_EQ(menuCalls[1 + i].what, "entry");
        EXPECT_EQ(menuCalls[1 + i].label, viewLabels[i]);
        EXPECT_EQ(menuCalls[1 + i].value, i + 1);
    }
    ASSERT_EQ(menuCalls[13].what, "create");
    EXPECT_EQ(menuCalls[13].callback, &mainMenu);
    const int mainId = menuCalls[13].value;
    EXPECT_EQ(menuCalls[14].what, "entry");
    EXPECT_EQ(menuCalls[14].label, " Reset ");
    EXPECT_EQ(menuCalls[14].value, 1);
    EXPECT_EQ(menuCalls[15].what, "submenu");
    EXPECT_EQ(menuCalls[15].label, " View Transformations ");
    EXPECT_EQ(menuCalls[15].value, submenu);
    EXPECT_EQ(menuCalls[16].what, "entry");
    EXPECT_EQ(menuCalls[16].label, " Quit");
    EXPECT_EQ(menuCalls[16].value, 2);

    // Start-up attaches the current menu to the right button: it must be the main one.
    EXPECT_EQ(glutGetMenu(), mainId);
    EXPECT_EQ(glutGet(GLUT_MENU_NUM_ITEMS), 3);
    // GLUT_MENU_NUM_ITEMS counts the current menu's items, so the submenu has to be made current
    // before it can be counted.
    glutSetMenu(submenu);
    EXPECT_EQ(glutGet(GLUT_MENU_NUM_ITEMS), 12);
}

// Entry 12 clears lock-on but leaves follow as it was, unlike the "u" key. From (1, 1) it gives
// (0, 1), and entry 10 after that gives (1, 1) again.
struct FlagCase {
    int entry;
    int lockonBefore, followBefore;
    int lockonAfter, followAfter;
};

// " Follow Car " (10), " Follow Behind Car" (11), "Stop Follow Car " (12) from each state.
const FlagCase kFlagCases[] = {
    {10, 0, 0, 1, 0}, {11, 0, 0, 1, 1}, {12, 0, 0, 0, 0},
    {10, 1, 0, 1, 0}, {11, 1, 0, 1, 1}, {12, 1, 0, 0, 0},
    {10, 1, 1, 1, 1}, {11, 1, 1, 1, 1}, {12, 1, 1, 0, 1},
    {10, 0, 1, 1, 1}, {11, 0, 1, 1, 1}, {12, 0, 1, 0, 1},
};

TEST_F(Menus, CameraEntriesMoveOnlyTheFlags) {
    for (int startCoordinate : {1, 3}) {
        for (const FlagCase& c : kFlagCases) {
            SCOPED_TRACE("entry " + std::to_string(c.entry) + " from (" + std::to_string(c.lockonBefore) + ", " +
                         std::to_string(c.followBefore) + "), coordinate " + std::to_string(startCoordinate));
            restoreStartState();
            myWorld.car->translate(4, 0, -2);
            coordinate = startCoordinate;
            // Neither 8 nor 4 is the number of a camera entry, so an entry that stored itself in
            // type would show.
            type = startCoordinate == 3 ? 8 : 4;
            lockon = c.lockonBefore;
            follow = c.followBefore;
            Snapshot before = Snapshot::take();

            VCTransMenu(c.entry);

            EXPECT_EQ(lockon, c.lockonAfter);
            EXPECT_EQ(follow, c.followAfter);
            // No entry moves the camera, and the start mode stays the start mode.
            before.modes[4] = c.lockonAfter;
            before.modes[5] = c.followAfter;
            EXPECT_TRUE(before.same(Snapshot::take()));
            EXPECT_TRUE(askedForAFrame());
        }
    }
}

TEST_F(Menus, ManipulationEntriesSelectTheViewModeAndKeepTheFlags) {
    for (int entry = 1; entry <= 9; entry++) {
        SCOPED_TRACE("entry " + std::to_string(entry));
        restoreStartState();
        // Both flags start set, because a cleared flag could not show that an entry had cleared
        // it.
        lockon = 1;
        follow = 1;
        Snapshot before = Snapshot::take();

        VCTransMenu(entry);

        EXPECT_EQ(coordinate, 3);
        EXPECT_EQ(type, entry);
        before.modes[0] = 3;
        before.modes[1] = entry;
        EXPECT_TRUE(before.same(Snapshot::take()));
        EXPECT_TRUE(askedForAFrame());
    }
}

TEST_F(Menus, ValuesNoEntryHasOnlyAskForAFrame) {
    struct Case {
        void (*callback)(int);
        int value;
    };
    const Case cases[] = {{VCTransMenu, 0}, {VCTransMenu, 13}, {VCTransMenu, -1}, {mainMenu, 0}, {mainMenu, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE("value " + std::to_string(c.value));
        restoreStartState();
        const Snapshot before = Snapshot::take();
        // The car already stands at its start, so a reset would leave an equal matrix; only the
        // object's address can tell that the car was replaced.
        Car* const car = myWorld.car.get();
        c.callback(c.value);
        EXPECT_TRUE(before.same(Snapshot::take()));
        EXPECT_EQ(myWorld.car.get(), car);
        EXPECT_TRUE(askedForAFrame());
    }
}

TEST_F(Menus, ResetPutsANewCarAtTheOriginAndKeepsEverythingElse) {
    VCTransMenu(6);  // " Translate z"
    key('f', 0, 0);
    for (int i = 0; i < 40; i++)
        dkey(i % 3 ? GLUT_KEY_UP : GLUT_KEY_LEFT, 0, 0);
    mouseAction(GLUT_LEFT_BUTTON, GLUT_DOWN, 300, 300);
    mouseMotion(320, 300);
    mouseAction(GLUT_LEFT_BUTTON, GLUT_UP, 320, 300);
    const Snapshot before = Snapshot::take();

    mainMenu(1);

    EXPECT_TRUE(sameMatrix(myWorld.car->MC, Matrix()));
    const Snapshot after = Snapshot::take();
    EXPECT_TRUE(after.sameView(before));
    EXPECT_TRUE(after.sameModes(before));
    EXPECT_TRUE(sameMatrix(after.rig, before.rig));
    EXPECT_TRUE(askedForAFrame());

    // The last manipulation is still the one a drag performs.
    mouseAction(GLUT_LEFT_BUTTON, GLUT_DOWN, 300, 300);
    mouseMotion(310, 300);
    // 310 lies right of the press at 300, so z grows by one step of 0.02. It grows from the old
    // rig position: the drag does not bring the rig to the new car.
    EXPECT_EQ(myWorld.rig->MC.mat[2][3], before.rig.mat[2][3] + 0.02);
    // Still riding behind: the next special key puts the camera behind the new car.
    dkey(GLUT_KEY_F5, 0, 0);
    EXPECT_EQ(lookAt(), (Vec3{1, 1, 1}));
    EXPECT_EQ(eye(), (Vec3{-4, 1, 1}));
}

TEST_F(Menus, QuitEndsTheProgramWithStatusZero) {
    // The threadsafe style starts the test program anew for the child instead of carrying on from
    // a bare fork, which matters when libraries may have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(mainMenu(2), ::testing::ExitedWithCode(0), "");
}

}  // namespace

// The real program, driven with real X input: keys, the pop-up menu and left-button drags, checked
// through the pixels of its window.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>
#include <vector>

#include "scene_view.h"
#include "velk_session.h"

namespace {

const Camera kStartCamera{{3, 1, 7}, {0, 0, 0}};

// Two points of the car's right side, which faces the start camera.
std::vector<Probe> carSeenFromTheSide(const Camera& camera, const CarPose& car) {
    return {bodyProbe(camera, car, {0, 0, 0.5}, "right side"), bodyProbe(camera, car, {0.3, -0.1, 0.5}, "right side")};
}

// What a camera sees of the scene: the car, the sky, and enough of the grass to tell where the
// camera stands.
std::vector<Probe> sceneProbes(const Camera& camera, const CarPose& car, std::vector<Probe> carProbes) {
    std::vector<Probe> probes = groundProbes(camera, car);
    EXPECT_GE(probes.size(), 20u) << "too little plain ground in view to tell where the camera is";
    probes.insert(probes.end(), carProbes.begin(), carProbes.end());
    probes.push_back(skyProbe(400, 10));
    probes.push_back(skyProbe(10, 10));
    return probes;
}

// The view the start camera has of a car.
std::vector<Probe> startView(const CarPose& car) {
    return sceneProbes(kStartCamera, car, carSeenFromTheSide(kStartCamera, car));
}

// Riding behind, the car keeps one place in the picture: below and left of the centre.
std::vector<Probe> followingView(const CarPose& car) {
    const Camera camera = car.following();
    return sceneProbes(camera, car,
                       {bodyProbe(camera, car, {-1, 0.15, 0.15}, "rear"), bodyProbe(camera, car, {0, 0, 0.5}, "right side"),
                        bodyProbe(camera, car, {0.1, 0.6, 0}, "roof")});
}

// Waits for the window to show what the probes expect.
::testing::AssertionResult shows(VelkSession& velk, const std::vector<Probe>& probes) {
    std::string report;
    if (velk.waitFor(probes, &report))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << report;
}

// Clicks entry `index` of the `count` entries of an open menu. A click, not a release of the right
// button: GLUT keeps the menu open when the right button comes up over it.
void clickEntry(VelkSession& velk, const Rect& menu, int index, int count) {
    velk.moveToRoot(menu.x + menu.width / 2, menu.y + menu.height * (2 * index + 1) / (2 * count));
    velk.button(1, true);
    velk.button(1, false);
}

// Opens the main menu with a right click at a window point. It is a window of its own, an
// override-redirect one, with the three entries one below the other.
Rect openMainMenu(VelkSession& velk) {
    velk.moveTo(300, 300);
    velk.button(3, true);
    velk.button(3, false);
    std::vector<Rect> menus;
    EXPECT_TRUE(velk.waitForMenus(1, &menus)) << "the right button opened no menu window";
    return menus.empty() ? Rect{} : menus[0];
}

TEST(EndToEnd, ArrowKeysDriveAndTurnTheCarInThePicture) {
    VelkSession velk;
    CarPose car;
    EXPECT_TRUE(shows(velk, startView(car)));

    velk.key("Up", false, 10);
    car.up(10);
    EXPECT_TRUE(shows(velk, startView(car)));

    velk.key("Down", false, 30);
    car.down(30);
    EXPECT_TRUE(shows(velk, startView(car)));

    // Turning drives too: a left arc, then part of the way back.
    velk.key("Left", false, 15);
    car.turn(0.7, 15);
    EXPECT_TRUE(shows(velk, startView(car)));

    velk.key("Right", false, 10);
    car.turn(-0.7, 10);
    EXPECT_TRUE(shows(velk, startView(car)));
}

TEST(EndToEnd, RidingBehindKeepsTheCarInPlaceWhileTheGroundMoves) {
    VelkSession velk;
    CarPose car;
    EXPECT_TRUE(shows(velk, startView(car)));

    velk.key("f");
    velk.key("Up");
    car.up();
    EXPECT_TRUE(shows(velk, followingView(car)));

    // Two units on, the stripes flip under every point of the ground; the car stays put.
    const Picture before = velk.grab();
    velk.key("Up", false, 20);
    car.up(20);
    const std::vector<Probe> after = followingView(car);
    EXPECT_TRUE(shows(velk, after));
    int flipped = 0, ground = 0;
    for (const Probe& p : after) {
        if (p.why.find("grass") == std::string::npos)
            continue;
        ground++;
        flipped += std::abs(before.at(p.col, p.row).r - p.want.r) > 100;
    }
    EXPECT_GT(flipped, ground * 9 / 10) << "the ground should have moved under the camera";

    velk.key("Left", false, 25);
    car.turn(0.7, 25);
    EXPECT_TRUE(shows(velk, followingView(car)));
}

TEST(EndToEnd, TheRightButtonMenuResetsTheCarAndQuits) {
    VelkSession velk;
    CarPose car;
    velk.key("Up", false, 10);
    car.up(10);
    EXPECT_TRUE(shows(velk, startView(car)));

    clickEntry(velk, openMainMenu(velk), 0, 3);  // " Reset "
    EXPECT_TRUE(shows(velk, startView(CarPose{})));

    clickEntry(velk, openMainMenu(velk), 2, 3);  // " Quit"
    int status = 0;
    ASSERT_TRUE(velk.waitForExit(&status)) << "Quit did not end velk";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(EndToEnd, ALeftDragInTranslateXMovesTheView) {
    VelkSession velk;
    EXPECT_TRUE(shows(velk, startView(CarPose{})));

    const Rect main = openMainMenu(velk);
    // Hovering " View Transformations " opens the submenu beside it; " Translate x " is its 4th of 12.
    velk.moveToRoot(main.x + main.width / 2, main.y + main.height * 3 / 6);
    std::vector<Rect> menus;
    ASSERT_TRUE(velk.waitForMenus(2, &menus)) << "the submenu did not open";
    clickEntry(velk, menus[1], 3, 12);
    ASSERT_TRUE(velk.waitForMenus(0, &menus)) << "the menus did not close";

    // Fifty motion events right of the press point: the rig moves 50 x 0.02 along x, and the eye,
    // its sight point, goes from (3, 1, 7) to (4, 2, 8) + (1, 0, 0).
    velk.moveTo(200, 600);
    velk.button(1, true);
    for (int i = 1; i <= 50; i++)
        velk.moveTo(200 + i, 600 - i % 3);
    velk.button(1, false);
    const Camera moved{{5, 2, 8}, {0, 0, 0}};
    EXPECT_TRUE(shows(velk, sceneProbes(moved, CarPose{}, carSeenFromTheSide(moved, CarPose{}))));
}

TEST(EndToEnd, LowerCaseQAndEscapeEndTheProgramButCapitalQDoesNot) {
    struct Case {
        const char* key;
        bool shift;
        bool ends;
    };
    for (const Case& c : {Case{"q", false, true}, Case{"Escape", false, true}, Case{"q", true, false}}) {
        SCOPED_TRACE(std::string(c.shift ? "shift+" : "") + c.key);
        VelkSession velk;
        EXPECT_TRUE(shows(velk, startView(CarPose{})));
        velk.key(c.key, c.shift);
        if (c.ends) {
            int status = 0;
            ASSERT_TRUE(velk.waitForExit(&status)) << "velk did not end";
            EXPECT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
        } else {
            // Keys are taken in order: once the car has moved, the key before was taken too.
            velk.key("Up", false, 20);
            CarPose car;
            car.up(20);
            EXPECT_TRUE(shows(velk, startView(car)));
            EXPECT_TRUE(velk.running());
        }
    }
}

}  // namespace

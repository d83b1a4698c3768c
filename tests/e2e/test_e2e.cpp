// The real program, driven with real X input: keys, the pop-up menu and left-button drags, checked
// through the pixels of its window.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "scene_view.h"
#include "velk.h"
#include "velk_session.h"

namespace {

const Camera kStartCamera{{3, 1, 7}, {0, 0, 0}};

// Two points of the car's right side, which faces the start camera.
std::vector<Probe> carSeenFromTheSide(const Camera& camera, const CarPose& car, Rgb body = kBodyColour) {
    return {bodyProbe(camera, car, {0, 0, 0.5}, "right side", body),
            bodyProbe(camera, car, {0.3, -0.1, 0.5}, "right side", body)};
}

std::vector<Probe> skyProbes() { return {skyProbe(400, 10), skyProbe(10, 10)}; }

// What a camera sees of the scene: the car, the sky, and enough of the grass to tell where the
// camera stands.
std::vector<Probe> sceneProbes(const Camera& camera, const CarPose& car, std::vector<Probe> carProbes,
                               const Stripes& stripes = Stripes()) {
    std::vector<Probe> probes = groundProbes(camera, car, stripes);
    EXPECT_GE(probes.size(), 20u) << "too little plain ground in view to tell where the camera is";
    probes.insert(probes.end(), carProbes.begin(), carProbes.end());
    for (const Probe& sky : skyProbes())
        probes.push_back(sky);
    return probes;
}

// The view the start camera has of a car.
std::vector<Probe> startView(const CarPose& car, const Stripes& stripes = Stripes()) {
    return sceneProbes(kStartCamera, car, carSeenFromTheSide(kStartCamera, car), stripes);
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

// Opens the main menu with a right click at a window point. It is a window of its own, with the
// three entries one below the other.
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
    // its sight point, goes from (3, 1, 7) to (4, 2, 8) + (1, 0, 0). Each move waits for its frame:
    // Windows merges pointer moves that queue up while a program is busy, and each one is a step.
    velk.moveTo(200, 600);
    velk.button(1, true);
    for (int i = 1; i <= 50; i++) {
        const Picture before = velk.grab();
        velk.moveTo(200 + i, 600 - i % 3);
        ASSERT_TRUE(velk.waitForChange(before)) << "no frame after motion " << i;
    }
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

// A bitmap replaced on disk shows at the next frame, which any key brings.
TEST(EndToEnd, ABitmapReplacedWhileItRunsShowsInTheNextFrame) {
    VelkSession velk;
    EXPECT_TRUE(shows(velk, startView(CarPose{})));

    const Stripes repainted{{200, 60, 160}, {30, 60, 200}};
    replaceGrassBitmap(velk.path("grass.bmp"), repainted.first, repainted.second);
    velk.key("Up");
    CarPose car;
    car.up();
    EXPECT_TRUE(shows(velk, startView(car, repainted)));
}

// Without its bitmap the ground is drawn untextured, in the white it is modulated with; the
// program says once what it cannot read, and where, and takes the bitmap when it comes.
TEST(EndToEnd, AMissingBitmapIsReportedOnceAndTakenWhenItComes) {
    SessionSetup setup;
    setup.missingBitmap = "grass.bmp";
    VelkSession velk(setup);
    const Stripes untextured{{255, 255, 255}, {255, 255, 255}};
    CarPose car;
    EXPECT_TRUE(shows(velk, startView(car, untextured)));
    velk.key("Up", false, 5);
    car.up(5);
    EXPECT_TRUE(shows(velk, startView(car, untextured)));

    // The directory as the program names it: /tmp/velk-e2e-..., or Z:\tmp\velk-e2e-... under Wine.
    std::string dir = velk.path("");
    dir.pop_back();
    const std::string dirName = dir.substr(dir.rfind('/') + 1);
    const std::string said = velk.output();
    size_t lines = 0;
    for (size_t at = said.find("velk: "); at != std::string::npos; at = said.find("velk: ", at + 1)) {
        const std::string line = said.substr(at, said.find('\n', at) - at);
        lines++;
        EXPECT_NE(line.find("grass.bmp"), std::string::npos) << line;
        EXPECT_NE(line.find(dirName), std::string::npos) << "the message names the working directory: " << line;
    }
    EXPECT_EQ(lines, 1u) << said;

    replaceGrassBitmap(velk.path("grass.bmp"), kGrassA, kGrassB);
    velk.key("Up");
    car.up();
    EXPECT_TRUE(shows(velk, startView(car)));
}

// The colour plain faces of the car show with the committed car sheet: the body colour times the
// sheet's texel at (0.55, 0.452).
Rgb bodyWithCommittedSheet() {
    ImageRecord* sheet = LoadBMP(VELK_ASSETS_DIR "/car.bmp");
    if (!sheet)
        return kBodyColour;
    const int stride = (sheet->width * 3 + 3) & ~3;
    const unsigned char* texel =
        sheet->pixels + static_cast<int>(0.452f * sheet->height) * stride + static_cast<int>(0.55f * sheet->width) * 3;
    const Rgb body{static_cast<int>(std::lround(0.4 * texel[0])), static_cast<int>(std::lround(0.1 * texel[1])),
                   static_cast<int>(std::lround(0.1 * texel[2]))};
    std::free(sheet->pixels);
    std::free(sheet);
    return body;
}

struct Difference {
    int largest = 0;        // in any channel of any pixel
    long beyond = 0;        // pixels with a channel off by more than the tolerance
    double mean = 0;        // over every channel of every pixel
};

Difference compare(const Picture& a, const Picture& b, int tolerance) {
    Difference d;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); i++) {
        const int off = std::max({std::abs(a.pixels[i].r - b.pixels[i].r), std::abs(a.pixels[i].g - b.pixels[i].g),
                                  std::abs(a.pixels[i].b - b.pixels[i].b)});
        sum += std::abs(a.pixels[i].r - b.pixels[i].r) + std::abs(a.pixels[i].g - b.pixels[i].g) +
               std::abs(a.pixels[i].b - b.pixels[i].b);
        d.largest = std::max(d.largest, off);
        d.beyond += off > tolerance;
    }
    d.mean = a.pixels.empty() ? 0 : sum / (3.0 * a.pixels.size());
    return d;
}

// The program under test, run through its launcher (velk.exe under Wine), draws what velk built
// here draws, pixel for pixel within a small tolerance, with the committed bitmaps: the first
// frame, and the frames after the same keys.
TEST(EndToEnd, TheLaunchedProgramDrawsTheSamePixelsAsTheNativeOne) {
    if (!Program::underTest().launched())
        GTEST_SKIP() << "no other build of velk to compare with (VELK_E2E_PROGRAM, VELK_E2E_LAUNCHER)";
    const Rgb body = bodyWithCommittedSheet();
    struct Step {
        const char* name;
        std::vector<std::pair<const char*, int>> keys;
        CarPose car;
        bool riding;
    };
    CarPose driven, ridden;
    driven.down(20);
    driven.turn(0.7, 10);
    ridden = driven;
    ridden.up(5);
    const std::vector<Step> steps = {{"the first frame", {}, CarPose{}, false},
                                     {"after Down x20 and Left x10", {{"Down", 20}, {"Left", 10}}, driven, false},
                                     {"riding behind, after f and Up x5", {{"f", 1}, {"Up", 5}}, ridden, true}};
    // Each frame is taken once the car stands where the keys put it, so both are the same frame.
    auto framesOf = [&](const Program& program) {
        SessionSetup setup;
        setup.program = program;
        setup.committedBitmaps = true;
        VelkSession velk(setup);
        std::vector<Picture> frames;
        for (const Step& step : steps) {
            for (const auto& [key, times] : step.keys)
                velk.key(key, false, times);
            const Camera camera = step.riding ? step.car.following() : kStartCamera;
            std::vector<Probe> probes =
                step.riding ? std::vector<Probe>{bodyProbe(camera, step.car, {-1, 0.15, 0.15}, "rear", body),
                                                 bodyProbe(camera, step.car, {0.1, 0.6, 0}, "roof", body)}
                            : carSeenFromTheSide(camera, step.car, body);
            for (const Probe& sky : skyProbes())
                probes.push_back(sky);
            EXPECT_TRUE(shows(velk, probes)) << step.name;
            frames.push_back(velk.grab());
        }
        return frames;
    };
    const std::vector<Picture> native = framesOf(Program::native()), launched = framesOf(Program::underTest());
    ASSERT_EQ(native.size(), launched.size());
    // Both draw with the same software rasteriser; a pixel or two along an edge may round apart.
    const int tolerance = 2;
    for (size_t i = 0; i < steps.size(); i++) {
        SCOPED_TRACE(steps[i].name);
        ASSERT_EQ(native[i].width, launched[i].width);
        ASSERT_EQ(native[i].height, launched[i].height);
        const Difference d = compare(native[i], launched[i], tolerance);
        std::cout << "[ pixels   ] " << steps[i].name << ": largest difference " << d.largest << ", "
                  << d.beyond << " of " << native[i].pixels.size() << " pixels beyond " << tolerance
                  << ", mean " << d.mean << "\n";
        EXPECT_LE(d.beyond, static_cast<long>(native[i].pixels.size() / 1000))
            << "more than one pixel in a thousand differs by more than " << tolerance;
    }
}

}  // namespace

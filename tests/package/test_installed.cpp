// The velk of an unpacked package, started as its desktop entry says: VELK_INSTALLED_PROGRAM (the
// entry's Exec, under the scratch root it was unpacked into) in VELK_INSTALLED_DIR (its Path,
// likewise). check_package.sh sets both and runs this.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "scene_view.h"
#include "velk.h"
#include "velk_session.h"

namespace {

std::string fromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        throw std::runtime_error(std::string(name) + " is not set: run this through check_package.sh");
    return value;
}

// The mean colour of a bitmap, as the texture shows it on average.
Rgb meanColour(const std::string& path) {
    ImageRecord* image = LoadBMP(path.c_str());
    if (!image)
        throw std::runtime_error("cannot read " + path);
    const int rowBytes = (3 * image->width + 3) / 4 * 4;
    double sum[3] = {0, 0, 0};
    for (int row = 0; row < image->height; row++)
        for (int col = 0; col < image->width; col++)
            for (int c = 0; c < 3; c++)
                sum[c] += image->pixels[row * rowBytes + 3 * col + c];
    const double n = double(image->width) * image->height;
    std::free(image->pixels);
    std::free(image);
    return {int(std::lround(sum[0] / n)), int(std::lround(sum[1] / n)), int(std::lround(sum[2] / n))};
}

// The mean colour of a square of the window.
Rgb meanColour(const Picture& p, int col, int row, int size) {
    double sum[3] = {0, 0, 0};
    for (int r = row; r < row + size; r++)
        for (int c = col; c < col + size; c++) {
            const Rgb px = p.at(c, r);
            sum[0] += px.r;
            sum[1] += px.g;
            sum[2] += px.b;
        }
    const double n = double(size) * size;
    return {int(std::lround(sum[0] / n)), int(std::lround(sum[1] / n)), int(std::lround(sum[2] / n))};
}

// The installed program, started in `dir` as it stands.
SessionSetup installedAt(const std::string& program, const std::string& dir) {
    SessionSetup setup;
    setup.program = {program, ""};
    setup.directory = dir;
    return setup;
}

// Waits until the program has said something that holds `part`; all it said, in any case.
std::string waitToSay(VelkSession& velk, const std::string& part) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string said = velk.output();
    while (said.find(part) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        said = velk.output();
    }
    return said;
}

TEST(InstalledVelk, StartedAsItsDesktopEntrySaysShowsTheTexturedScene) {
    const std::string program = fromEnvironment("VELK_INSTALLED_PROGRAM");
    const std::string dir = fromEnvironment("VELK_INSTALLED_DIR");
    VelkSession velk(installedAt(program, dir));

    // The car's plain faces show the body colour through the white of the installed car sheet.
    const Camera camera{{3, 1, 7}, {0, 0, 0}};
    const CarPose car;
    const std::vector<Probe> probes = {skyProbe(400, 10), skyProbe(10, 10),
                                       bodyProbe(camera, car, {0, 0, 0.5}, "right side"),
                                       bodyProbe(camera, car, {0.3, -0.1, 0.5}, "right side")};
    std::string report;
    ASSERT_TRUE(velk.waitFor(probes, &report)) << report;

    // Up close, where the fog takes almost nothing, a patch of ground averages out to the installed
    // grass bitmap's mean colour: white if no texture came, grey if the wall's did.
    const Rgb grass = meanColour(dir + "/grass.bmp");
    const Picture frame = velk.grab();
    for (const int col : {40, 370, 680}) {
        const Rgb got = meanColour(frame, col, 680, 80);
        EXPECT_NEAR(got.r, grass.r, 12) << "ground patch at column " << col;
        EXPECT_NEAR(got.g, grass.g, 12) << "ground patch at column " << col;
        EXPECT_NEAR(got.b, grass.b, 12) << "ground patch at column " << col;
    }
    // All three bitmaps were read, the wall's too, which the start view shows only through the fog.
    EXPECT_EQ(velk.output(), "");
}

TEST(InstalledVelk, StartedElsewhereSaysWhereTheBitmapsAre) {
    const std::string program = fromEnvironment("VELK_INSTALLED_PROGRAM");
    const std::string installed = std::filesystem::canonical(fromEnvironment("VELK_INSTALLED_DIR")).string();
    char pattern[] = "/tmp/velk-elsewhere-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string empty = pattern;
    {
        VelkSession velk(installedAt(program, empty));
        // The way back is spelt out in full: cd to the bitmaps, and the program by its path.
        const std::string command = "cd " + installed + " && " + program + "\n";
        const std::string said = waitToSay(velk, command);
        EXPECT_NE(said.find("are installed in " + installed + ";"), std::string::npos) << said;
        EXPECT_NE(said.find(command), std::string::npos) << said;
        for (const char* file : {"grass.bmp", "Wall.bmp", "car.bmp"})
            EXPECT_NE(said.find(std::string("cannot read ") + file + " in " + empty), std::string::npos) << said;
    }
    std::filesystem::remove_all(empty);
}

}  // namespace

// The three bitmaps as the frames see them: read again for the next frame when they change on disk,
// the texture names kept from the first frame on, and a bitmap that goes missing or cannot be read
// leaving its texture as it was, reported once on stderr, while the program goes on drawing.
#include <GL/gl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "scene_probe.h"
#include "velk.h"
#include "velk_platform.h"

namespace {

View looking(Vec3 eye, Vec3 ref) {
    View v;
    v.eye = eye;
    v.ref = ref;
    return v;
}

// One texture slot and a point where the frame shows it: the colour there is the slot's texel
// times `tint` (the car's body colour on the car, white elsewhere), fogged.
struct Slot {
    const char* file;
    View view;
    Vec3 point;
    Colour tint;
    Colour fixtureTexel;  // the texel the fixture bitmap puts at `point`
    int width, height;    // of the fixture bitmap
};

std::vector<Slot> slots() {
    const Vec3 grass = groundPoint(25, 46, 0, 0);
    const View wallView = looking({0, 0.25, -140}, {0, 0.25, -160});
    const Vec3 wall = wallPoint(kBack, 25, 1, 0);
    return {
        {"grass.bmp", View(), grass, {1, 1, 1}, grassAt(grass), 2, 2},
        {"Wall.bmp", wallView, wall, {1, 1, 1}, wallAt(wall), 3, 2},
        {"car.bmp", View(), {0, 0, 0.5}, kBodyColour, kBodyTexel.colour(), 100, 100},
    };
}

// Draws a frame from the slot's view and expects the slot's point to show `texel`.
#define EXPECT_SLOT_SHOWS(slot, texel, why)                                        \
    do {                                                                           \
        drawFrame((slot).view);                                                    \
        EXPECT_SURFACE((slot).view, (slot).point, times((slot).tint, texel), why); \
    } while (0)

// Everything written to stderr while it lives.
class StderrCapture {
public:
    StderrCapture() : path(std::filesystem::current_path() / "stderr.txt") {
        std::fflush(stderr);
        saved = dup(2);
        std::FILE* f = std::fopen(path.c_str(), "w");
        dup2(fileno(f), 2);
        std::fclose(f);
    }
    ~StderrCapture() { restore(); }
    std::vector<std::string> lines() {
        restore();
        std::ifstream in(path);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

private:
    void restore() {
        if (saved < 0)
            return;
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        saved = -1;
    }
    std::string path;
    int saved = -1;
};

using TextureFiles = SceneTest;

// Names are handed out on the first frame and kept: a hundred frames later, with a bitmap rewritten
// before every other frame so that its image is uploaded again and again, the three names are the
// same and no further texture object has come into being.
TEST_F(TextureFiles, NamesStayTheSameOverAHundredFrames) {
    drawFrame();
    const GLuint first[3] = {texture[0], texture[1], texture[2]};
    for (int slot = 0; slot < 3; slot++) {
        EXPECT_NE(first[slot], 0u) << "slot " << slot;
        EXPECT_TRUE(glIsTexture(first[slot])) << "slot " << slot;
    }
    EXPECT_TRUE(first[0] != first[1] && first[1] != first[2] && first[0] != first[2]);

    const Texel alternate{250, 250, 250};
    for (int frame = 2; frame <= 100; frame++) {
        if (frame % 2 == 0)
            writeBmp("grass.bmp", 2, 2, [&](int col, int row) { return frame % 4 ? kGrass[row][col] : alternate; });
        drawFrame();
    }
    for (int slot = 0; slot < 3; slot++)
        EXPECT_EQ(texture[slot], first[slot]) << "slot " << slot;
    GLuint highest = 0;
    for (GLuint name : first)
        highest = name > highest ? name : highest;
    for (GLuint next = highest + 1; next <= highest + 3; next++)
        EXPECT_FALSE(glIsTexture(next)) << "texture object " << next << " appeared after the first frame";
    // Frame 100 read the grass written before it, the alternate picture.
    const Vec3 grass = groundPoint(25, 46, 0, 0);
    EXPECT_SURFACE(View(), grass, alternate.colour(), "grass as last written, white");
}

// A bitmap replaced while the program runs shows in the very next frame: rewritten in place at the
// same size within the same second (same file, same length, the clock may not have moved), or
// another file of another size renamed over it.
TEST_F(TextureFiles, ReplacedBitmapShowsInTheNextFrame) {
    const Texel replacement{250, 240, 10};
    for (const Slot& slot : slots()) {
        SCOPED_TRACE(slot.file);
        EXPECT_SLOT_SHOWS(slot, slot.fixtureTexel, "the fixture bitmap's texel");

        writeBmp(slot.file, slot.width, slot.height, [&](int, int) { return replacement; });
        EXPECT_SLOT_SHOWS(slot, replacement.colour(), "the bitmap rewritten in place, yellow");

        const Texel second{20, 230, 250};
        writeSolidBmp("renamed.tmp", second);
        ASSERT_EQ(std::rename("renamed.tmp", slot.file), 0);
        EXPECT_SLOT_SHOWS(slot, second.colour(), "another bitmap renamed over it, cyan");
    }
}

// A bitmap that vanishes, is there only under another case, or holds no bitmap: the slot keeps the
// image it had, the other two slots still take what their files hold, and stderr gets one line
// naming the file and the directory. Once the file is back it shows in the next frame, and when it goes
// again there is one line more, not one per frame.
TEST_F(TextureFiles, UnreadableBitmapKeepsItsImageAndIsReportedOnce) {
    struct Loss {
        const char* how;
        void (*lose)(const char* file);
    };
    const Loss losses[3] = {
        {"deleted", [](const char* file) { std::filesystem::remove(file); }},
        {"renamed to wall.bmp", [](const char* file) { std::filesystem::rename(file, "wall.bmp"); }},
        {"overwritten with text", [](const char* file) { std::ofstream(file) << "not a bitmap\n"; }},
    };
    const std::string cwd = std::filesystem::current_path();
    const std::vector<Slot> all = slots();
    for (int i = 0; i < 3; i++) {
        const Slot& slot = all[i];
        const Loss& loss = losses[i];
        SCOPED_TRACE(std::string(slot.file) + " " + loss.how);
        writeFixtureBitmaps();
        std::filesystem::remove("wall.bmp");
        drawFrame(slot.view);

        StderrCapture capture;
        loss.lose(slot.file);
        for (int frame = 0; frame < 3; frame++)
            EXPECT_SLOT_SHOWS(slot, slot.fixtureTexel, "the slot keeps the image it had");
        const Texel fresh{200, 100, 250};
        for (const Slot& other : all) {
            if (&other == &slot)
                continue;
            writeBmp(other.file, other.width, other.height, [&](int, int) { return fresh; });
            EXPECT_SLOT_SHOWS(other, fresh.colour(), "the other slots still take their bitmaps, violet now");
        }
        EXPECT_SURFACE(View(), (Vec3{-60, 20, -140}), kFogColour, "the sky");

        const Texel back{250, 250, 250};
        writeSolidBmp(slot.file, back);
        EXPECT_SLOT_SHOWS(slot, back.colour(), "the file is back, white, in the next frame");
        loss.lose(slot.file);
        drawFrame(slot.view);
        drawFrame(slot.view);
        EXPECT_SLOT_SHOWS(slot, back.colour(), "the slot keeps the image it had last");

        const std::vector<std::string> lines = capture.lines();
        ASSERT_EQ(lines.size(), 2u) << "one line when the file went, one when it went again";
        for (const std::string& line : lines) {
            EXPECT_NE(line.find(slot.file), std::string::npos) << line;
            EXPECT_NE(line.find(cwd), std::string::npos) << line;
        }
    }
}

// A bitmap that cannot be read at the first frame has no image to keep: its surfaces are drawn in
// their own colour, and the line says so, naming what stays untextured. Once read, a later break keeps
// the image, and the line says that instead; still one line per break.
TEST_F(TextureFiles, BitmapMissingAtTheFirstFrameLeavesItsSurfacesUntextured) {
    const std::string untextured[3] = {"the ground is drawn untextured until it can be read",
                                       "the walls are drawn untextured until it can be read",
                                       "the car is drawn untextured until it can be read"};
    const std::string kept = "keeping its texture as it was";
    const std::vector<Slot> all = slots();
    StderrCapture capture;
    for (const Slot& slot : all)
        std::filesystem::remove(slot.file);
    for (const Slot& slot : all) {
        SCOPED_TRACE(slot.file);
        EXPECT_SLOT_SHOWS(slot, (Colour{1, 1, 1}), "no texture yet: the surface's own colour");
        EXPECT_SLOT_SHOWS(slot, (Colour{1, 1, 1}), "still none a frame later");
    }
    writeFixtureBitmaps();
    for (const Slot& slot : all) {
        SCOPED_TRACE(slot.file);
        EXPECT_SLOT_SHOWS(slot, slot.fixtureTexel, "the bitmap, read once it is there");
        std::filesystem::remove(slot.file);
        EXPECT_SLOT_SHOWS(slot, slot.fixtureTexel, "gone again: the image stays");
    }

    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 6u) << "a line for each file at the start, one for each later break";
    for (int i = 0; i < 6; i++) {
        const std::string& line = lines[i];
        const std::string ending = i < 3 ? untextured[i] : kept;
        EXPECT_EQ(line.rfind("velk: cannot read " + std::string(all[i % 3].file) + " in " + dir + "; ", 0), 0u)
            << line;
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), ending.size())), ending) << line;
    }
}

// Where an installed velk keeps its bitmaps, seen from this test program: share/velk beside the
// directory the program lies in. The tests that need it there make it, and take it away after.
std::filesystem::path installedBitmaps() {
    const std::string bin = programDirectory();
    if (bin.empty())
        throw std::runtime_error("cannot tell where this test program lies");
    return std::filesystem::path(bin).parent_path() / "share" / "velk";
}

class InstalledBitmaps {
public:
    // Puts the named fixture bitmaps (all three by default) where an installed velk keeps them.
    explicit InstalledBitmaps(std::vector<std::string> files = {"grass.bmp", "Wall.bmp", "car.bmp"}) {
        const std::filesystem::path here = std::filesystem::current_path();
        std::filesystem::create_directories(installedBitmaps());
        std::filesystem::current_path(installedBitmaps());
        writeFixtureBitmaps();
        for (const char* file : {"grass.bmp", "Wall.bmp", "car.bmp"})
            if (std::find(files.begin(), files.end(), file) == files.end())
                std::filesystem::remove(file);
        std::filesystem::current_path(here);
        folder = std::filesystem::canonical(installedBitmaps()).string();
    }
    ~InstalledBitmaps() { std::filesystem::remove_all(installedBitmaps().parent_path()); }
    std::string folder;
};

bool contains(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

// What stderr says when bitmaps are missing from the working directory: a line for each file, which
// names a file there whose name differs only in case; and once, when none of the three is there, where
// the installed bitmaps are and how to start velk there, if that folder holds them. All well: silence.
TEST_F(TextureFiles, MissingBitmapsSayWhereToLook) {
    struct Case {
        const char* name;
        std::vector<std::string> remove;     // from the working directory
        const char* renameWallTo;            // Wall.bmp's new name, if it is renamed
        std::vector<std::string> decoys;     // files made in the working directory
        std::vector<std::string> installed;  // the bitmaps in the installed folder; none: no folder
        std::vector<std::string> reported;   // the files that get a line, in order
        bool hint;
    };
    const std::vector<std::string> all = {"grass.bmp", "Wall.bmp", "car.bmp"};
    const Case cases[] = {
        {"all there", {}, nullptr, {}, all, {}, false},
        {"none there", all, nullptr, {}, all, all, true},
        {"none there and nothing installed", all, nullptr, {}, {}, all, false},
        {"none there and the installed folder lacks car.bmp", all, nullptr, {}, {"grass.bmp", "Wall.bmp"}, all, false},
        {"Wall.bmp there as wall.bmp", {}, "wall.bmp", {}, all, {"Wall.bmp"}, false},
        {"only WALL.BMP there", {"grass.bmp", "car.bmp"}, "WALL.BMP", {}, all, all, true},
        // Names that match only over part of their length are other files, not Wall.bmp miscased.
        {"Wall.bmp gone, Wall and Wall.bmp~ there", {"Wall.bmp"}, nullptr, {"Wall", "Wall.bmp~"}, all, {"Wall.bmp"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFixtureBitmaps();
        drawFrame();
        std::unique_ptr<InstalledBitmaps> installed;
        if (!c.installed.empty())
            installed = std::make_unique<InstalledBitmaps>(c.installed);

        StderrCapture capture;
        for (const std::string& file : c.remove)
            std::filesystem::remove(file);
        if (c.renameWallTo)
            std::filesystem::rename("Wall.bmp", c.renameWallTo);
        for (const std::string& decoy : c.decoys)
            writeSolidBmp(decoy, {250, 250, 250});
        for (int frame = 0; frame < 3; frame++)
            drawFrame();
        const std::vector<std::string> lines = capture.lines();

        ASSERT_EQ(lines.size(), c.reported.size() + (c.hint ? 1 : 0)) << "a line for each file, and the hint once";
        for (size_t i = 0; i < c.reported.size(); i++) {
            EXPECT_TRUE(contains(lines[i], "cannot read " + c.reported[i] + " in " + dir)) << lines[i];
            const bool miscased = c.renameWallTo && c.reported[i] == "Wall.bmp";
            EXPECT_EQ(contains(lines[i], miscased ? std::string("there is ") + c.renameWallTo : "there is"), miscased)
                << lines[i];
        }
        if (c.hint) {
            const std::string hint = lines.back();
            EXPECT_TRUE(contains(hint, "installed in " + installed->folder + ";")) << hint;
            const std::string command = "cd " + installed->folder + " && " + programDirectory() + "/velk";
            EXPECT_EQ(hint.substr(hint.size() - std::min(hint.size(), command.size())), command)
                << "the hint ends with the command that starts velk there";
        }
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            std::filesystem::remove(entry.path());
    }
}

// The hint comes again each time all three go again, and not while one of them is back.
TEST_F(TextureFiles, HintComesOnceEachTimeAllBitmapsGo) {
    InstalledBitmaps installed;
    drawFrame();
    StderrCapture capture;
    for (const char* file : {"grass.bmp", "Wall.bmp", "car.bmp"})
        std::filesystem::remove(file);
    drawFrame();
    drawFrame();
    writeSolidBmp("car.bmp", {250, 250, 250});
    drawFrame();
    drawFrame();
    std::filesystem::remove("car.bmp");
    drawFrame();
    drawFrame();
    std::vector<std::string> hints;
    for (const std::string& line : capture.lines())
        if (contains(line, "installed in " + installed.folder))
            hints.push_back(line);
    EXPECT_EQ(hints.size(), 2u) << "once when all went, once when car.bmp went again";
}

}  // namespace

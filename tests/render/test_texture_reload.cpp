// The textures follow the bitmaps on disk from one frame to the next, although a frame reads a file
// only when it may have changed. Each case reads back the uploaded images with glGetTexImage after
// a frame drawn by display().
#include <GL/gl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bmp24.h"
#include "glut_window.h"
#include "scratch_files.h"
#include "velk.h"
#include "velk_platform.h"

namespace {

// While set, the instant the program's clock shows; otherwise the system's time.
long long stoppedClockNs = 0;

}  // namespace

// The program's reads of its clock come here (the test program links with --wrap for the mangled
// name of wallClockNs), so that a test can say how old a file is when a frame looks at it.
extern "C" long long __real__Z11wallClockNsv();
extern "C" long long __wrap__Z11wallClockNsv() { return stoppedClockNs ? stoppedClockNs : __real__Z11wallClockNsv(); }

namespace {

const long long kSecond = 1'000'000'000LL;

const char* const kFiles[3] = {"grass.bmp", "Wall.bmp", "car.bmp"};

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

// Every fixture is 3 x 2 pixels of one colour: an odd width makes rows padded in the file and in GL,
// and equal sizes make every rewrite keep the file's size.
const int kW = 3, kH = 2;

std::vector<uint8_t> bmpBytes(Rgb c) {
    return bmp24(kW, kH, [&](int, int) { return BmpTexel{c.r, c.g, c.b}; });
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes, const char* mode) {
    std::FILE* f = std::fopen(path.c_str(), mode);
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

void writeBmp(const std::string& path, Rgb c) { writeFile(path, bmpBytes(c), "wb"); }

// The ways a bitmap gets changed under a running program. Each keeps the file's size.
void rewriteInPlace(const std::string& path, Rgb c) { writeFile(path, bmpBytes(c), "r+b"); }

void replaceByRename(const std::string& path, Rgb c) {
    writeBmp(path + ".new", c);
    std::error_code error;  // std::rename does not replace an existing file on Windows
    std::filesystem::rename(path + ".new", path, error);
    ASSERT_FALSE(error) << error.message();
}

// What a copy that preserves times does: only ctime still tells.
void rewriteAndTouchBack(const std::string& path, Rgb c) {
    FileIdentity before;
    ASSERT_EQ(fileIdentity(path.c_str(), &before), FileKind::Regular);
    rewriteInPlace(path, c);
    ASSERT_TRUE(setModifiedTime(path, before.modifiedNs));
}

void deleteFile(const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0); }

void truncateToHalf(const std::string& path) {
    ASSERT_EQ(truncate(path.c_str(), (54 + 8 * kH) / 2), 0);
}

struct Texel {
    int width = 0, height = 0;
    std::vector<Rgb> texels;
};

Texel uploadedImage(int slot) {
    Texel t;
    glBindTexture(GL_TEXTURE_2D, texture[slot]);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &t.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &t.height);
    const int stride = (t.width * 3 + 3) & ~3;  // pack alignment stays at GL's default of 4
    std::vector<uint8_t> bytes(size_t(stride) * t.height + 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, bytes.data());
    for (int y = 0; y < t.height; y++)
        for (int x = 0; x < t.width; x++) {
            const uint8_t* p = &bytes[y * stride + x * 3];
            t.texels.push_back({p[0], p[1], p[2]});
        }
    return t;
}

// Every texel of the slot's texture is `c`, at the fixtures' size.
void expectUploaded(int slot, Rgb c) {
    SCOPED_TRACE(kFiles[slot]);
    const Texel t = uploadedImage(slot);
    ASSERT_EQ(t.width, kW);
    ASSERT_EQ(t.height, kH);
    for (const Rgb& texel : t.texels)
        ASSERT_EQ(texel, c);
}

GLint minFilter(int slot) {
    GLint filter = 0;
    glBindTexture(GL_TEXTURE_2D, texture[slot]);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    return filter;
}

// A GL_LINEAR filter survives a frame only if that frame left the texture alone: every upload sets
// it back to GL_NEAREST. So it tells which files a frame read.
void markTextures() {
    for (int slot = 0; slot < 3; slot++) {
        glBindTexture(GL_TEXTURE_2D, texture[slot]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
}

size_t countLines(const std::string& text, const std::string& needle) {
    size_t lines = 0, start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (text.substr(start, end - start).find(needle) != std::string::npos)
            lines++;
        start = end + 1;
    }
    return lines;
}

// Runs the test in a directory of its own and leaves it, and the working directory, as they were.
class TextureReload : public ::testing::Test {
protected:
    void SetUp() override {
        ensureGlutWindow();
        home = std::filesystem::current_path().string();
        root = makeScratchDir("velk-texture-reload");
        ASSERT_NE(root, "");
    }
    void TearDown() override {
        stoppedClockNs = 0;
        ASSERT_EQ(chdir(home.c_str()), 0);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // A directory with the three bitmaps in their first colours.
    std::string makeScene(const std::string& name) {
        const std::string dir = (std::filesystem::path(root) / name).string();  // as the system spells it
        EXPECT_TRUE(std::filesystem::create_directory(dir)) << dir;
        for (int slot = 0; slot < 3; slot++)
            writeBmp(dir + "/" + kFiles[slot], firstColour(slot));
        return dir;
    }

    static Rgb firstColour(int slot) { return {uint8_t(40 + 80 * slot), 200, 10}; }
    static Rgb secondColour(int slot) { return {7, uint8_t(30 + 90 * slot), 250}; }

    std::string home, root;
};

// The loader trusts a file's identity once its times are this far behind the clock.
const auto kSettled = std::chrono::milliseconds(3200);

struct Change {
    const char* name;
    void (*spoil)(const std::string& path);  // null: the file goes straight to its new content
    void (*write)(const std::string& path, Rgb c);
};

const Change kChanges[] = {
    {"rewritten in place, same size", nullptr, rewriteInPlace},
    {"replaced by rename", nullptr, replaceByRename},
    {"rewritten, then touched back to its old times", nullptr, rewriteAndTouchBack},
    {"deleted, then written again", deleteFile, writeBmp},
    {"cut in half, then written again", truncateToHalf, writeBmp},
};
const int kChangeCount = sizeof kChanges / sizeof kChanges[0];

// Both ages matter: a file written a moment ago may be rewritten within the same tick of the
// kernel's clock and keep its times, so it must be read every frame; a settled one is read once and
// then only when its identity moves.
TEST_F(TextureReload, EveryChangeOfABitmapShowsInTheNextFrame) {
    std::vector<std::string> settled;
    for (int i = 0; i < kChangeCount; i++)
        settled.push_back(makeScene("settled" + std::to_string(i)));
    std::this_thread::sleep_for(kSettled);

    GLuint names[3] = {0, 0, 0};
    for (bool isSettled : {false, true}) {
        for (int i = 0; i < kChangeCount; i++) {
            const Change& change = kChanges[i];
            const int slot = i % 3;
            SCOPED_TRACE(std::string(change.name) + ", " + kFiles[slot] + ", " +
                         (isSettled ? "settled" : "fresh"));
            const std::string dir = isSettled ? settled[i] : makeScene("fresh" + std::to_string(i));
            ASSERT_EQ(chdir(dir.c_str()), 0);

            display();
            for (int s = 0; s < 3; s++)
                expectUploaded(s, firstColour(s));
            if (names[0] == 0)
                std::copy(texture, texture + 3, names);
            // The next load reads fresh files again and leaves settled ones alone; either way the
            // frame finds the car texture bound and GL's unpack alignment as it was.
            markTextures();
            glBindTexture(GL_TEXTURE_2D, 0);
            LoadGLTextures();
            GLint bound = 0, alignment = 0;
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
            glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
            EXPECT_EQ(GLuint(bound), texture[2]);
            EXPECT_EQ(alignment, 4);
            for (int s = 0; s < 3; s++)
                EXPECT_EQ(minFilter(s), isSettled ? GL_LINEAR : GL_NEAREST) << kFiles[s];

            if (change.spoil) {
                change.spoil(kFiles[slot]);
                testing::internal::CaptureStderr();
                for (int frame = 0; frame < 3; frame++)
                    display();
                const std::string err = testing::internal::GetCapturedStderr();
                EXPECT_EQ(countLines(err, kFiles[slot]), 1u) << err;
                EXPECT_EQ(countLines(err, dir), 1u) << err;
                expectUploaded(slot, firstColour(slot));
            }
            change.write(kFiles[slot], secondColour(slot));
            testing::internal::CaptureStderr();
            display();
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            for (int s = 0; s < 3; s++)
                expectUploaded(s, s == slot ? secondColour(s) : firstColour(s));

            for (int s = 0; s < 3; s++)
                EXPECT_EQ(texture[s], names[s]) << "texture names are made once";
        }
    }
}

// The race itself: a file read and then rewritten, same size, within one tick of the kernel's clock
// keeps every time stat shows; only re-reading a file that new catches the rewrite. Stores through a
// mapping of the file make that happen on purpose: the first store stamps the file, the read
// follows, and the next store changes the bytes and leaves the times alone. A page written out in
// between is stamped again at its next store, so the test tries again then.
TEST_F(TextureReload, ARewriteWithinOneClockTickShowsInTheNextFrame) {
    ASSERT_EQ(chdir(makeScene("racy").c_str()), 0);
    bool keptTimes = false;
    for (int attempt = 0; attempt < 5 && !keptTimes; attempt++) {
        const FileMapping car("car.bmp");
        ASSERT_NE(car.bytes, nullptr);
        const std::vector<uint8_t> read = bmpBytes({uint8_t(attempt), 180, 99});
        const std::vector<uint8_t> rewritten = bmpBytes({uint8_t(attempt), 17, 200});
        ASSERT_EQ(car.size, read.size());
        std::copy(read.begin(), read.end(), car.bytes);
        FileIdentity before, after;
        ASSERT_EQ(fileIdentity("car.bmp", &before), FileKind::Regular);
        LoadGLTextures();
        expectUploaded(2, {uint8_t(attempt), 180, 99});

        std::copy(rewritten.begin(), rewritten.end(), car.bytes);
        ASSERT_EQ(fileIdentity("car.bmp", &after), FileKind::Regular);
        keptTimes = after == before;
        display();
        expectUploaded(2, {uint8_t(attempt), 17, 200});
    }
    EXPECT_TRUE(keptTimes) << "every rewrite through the mapping moved the file's times: the case was not tried";
}

// A broken bitmap that is already reported is not decoded again each frame, but a repaired one is
// read in the frame after the repair; and a bitmap that comes back after a break is reported anew
// when it breaks again.
TEST_F(TextureReload, ABrokenBitmapIsReportedOnceForEachBreak) {
    const std::string dir = makeScene("broken");
    truncateToHalf(dir + "/Wall.bmp");
    std::this_thread::sleep_for(kSettled);
    ASSERT_EQ(chdir(dir.c_str()), 0);

    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 3; frame++)
        display();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countLines(err, "Wall.bmp"), 1u) << err;
    EXPECT_EQ(countLines(err, "velk"), 1u) << "the other two bitmaps load: " << err;
    expectUploaded(0, firstColour(0));
    markTextures();
    display();
    EXPECT_EQ(minFilter(1), GL_LINEAR) << "the broken file, unchanged, was read again";

    writeBmp("Wall.bmp", secondColour(1));
    display();
    expectUploaded(1, secondColour(1));

    testing::internal::CaptureStderr();
    deleteFile("Wall.bmp");
    display();
    display();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countLines(err, "Wall.bmp"), 1u) << err;
    expectUploaded(1, secondColour(1));
}

#ifndef _WIN32  // Windows keeps neither FIFOs nor devices under file names
// Only regular files are bitmaps. Opening a FIFO for reading waits for a writer, so a FIFO under a
// bitmap's name would freeze the program before its frame; it, a directory and a device are
// unreadable bitmaps instead, reported once each, their textures kept.
TEST_F(TextureReload, AFifoADirectoryOrADeviceIsUnreadableAndNeverBlocksAFrame) {
    const std::string dir = makeScene("special");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    display();
    deleteFile("grass.bmp");
    ASSERT_EQ(mkfifo("grass.bmp", 0644), 0);
    deleteFile("Wall.bmp");
    ASSERT_EQ(mkdir("Wall.bmp", 0755), 0);
    deleteFile("car.bmp");
    ASSERT_EQ(symlink("/dev/zero", "car.bmp"), 0);

    testing::internal::CaptureStderr();
    auto frames = std::async(std::launch::async, [] {
        for (int frame = 0; frame < 3; frame++)
            display();
    });
    if (frames.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the stuck open go through, so that the test can end and say why.
        const int fd = open("grass.bmp", O_WRONLY | O_NONBLOCK);
        frames.wait();
        if (fd >= 0)
            close(fd);
        testing::internal::GetCapturedStderr();
        FAIL() << "a frame waited on the FIFO grass.bmp";
    }
    const std::string err = testing::internal::GetCapturedStderr();
    for (int slot = 0; slot < 3; slot++) {
        EXPECT_EQ(countLines(err, kFiles[slot]), 1u) << err;
        expectUploaded(slot, firstColour(slot));
    }
    for (const char* file : kFiles)
        EXPECT_EQ(LoadBMP(file), nullptr) << file;
}
#endif

// The later of a file's two times.
long long latestTime(const char* file) {
    FileIdentity id;
    EXPECT_EQ(fileIdentity(file, &id), FileKind::Regular) << file;
    return std::max(id.modifiedNs, id.changedNs);
}

// A file is trusted only once its times are three seconds old, whichever of them is later: one 2.9
// seconds old is read every frame, since on a filesystem with two-second stamps a rewrite may still
// keep them; and one whose modification time was set back is judged by its change time. The frames
// see the clock stopped where each step says, however long the machine takes between them.
TEST_F(TextureReload, AFileIsReadEveryFrameUntilBothItsTimesAreThreeSecondsOld) {
    ASSERT_EQ(chdir(makeScene("scene").c_str()), 0);
    long long written = 0;
    for (const char* file : kFiles)
        written = std::max(written, latestTime(file));

    stoppedClockNs = written + 2900 * kSecond / 1000;
    display();
    markTextures();
    display();
    for (int s = 0; s < 3; s++)
        EXPECT_EQ(minFilter(s), GL_NEAREST) << kFiles[s] << ", 2.9 s old, was not read again";

    stoppedClockNs = written + 3100 * kSecond / 1000;
    display();
    markTextures();
    display();
    for (int s = 0; s < 3; s++)
        EXPECT_EQ(minFilter(s), GL_LINEAR) << kFiles[s] << ", 3.1 s old and unchanged, was read again";

    // As a copy that keeps times leaves it: written now, modified a minute ago.
    rewriteInPlace("car.bmp", secondColour(2));
    ASSERT_TRUE(setModifiedTime("car.bmp", written - 60 * kSecond));
    stoppedClockNs = latestTime("car.bmp") + 2900 * kSecond / 1000;
    display();
    expectUploaded(2, secondColour(2));
    markTextures();
    display();
    EXPECT_EQ(minFilter(2), GL_NEAREST) << "car.bmp, its modification time set back, was trusted at once";
    EXPECT_EQ(minFilter(0), GL_LINEAR) << "grass.bmp, settled and unchanged, was read again";
}

}  // namespace

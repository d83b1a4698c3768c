// The platform seam against what the standard library and the file system say, on each system:
// the texture cache trusts these readings to tell an unchanged bitmap from a changed one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_files.h"
#include "velk_platform.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

const long long kSecond = 1'000'000'000LL;

long long systemClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class Platform : public ::testing::Test {
protected:
    void SetUp() override {
        dir = makeScratchDir("velk-platform");
        ASSERT_NE(dir, "");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string file(const char* name) const { return (fs::path(dir) / name).string(); }
    void write(const std::string& path, size_t bytes) const {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        const std::vector<char> data(bytes, 'x');
        ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
        ASSERT_EQ(std::fclose(f), 0);
    }
    static FileIdentity identity(const std::string& path) {
        FileIdentity id;
        EXPECT_EQ(fileIdentity(path.c_str(), &id), FileKind::Regular) << path;
        return id;
    }
    std::string dir;
};

// Times count nanoseconds from 1970 on the wall clock's scale: a file written now carries now, to
// within the file system's coarse clock.
TEST_F(Platform, AFileWrittenNowHasItsSizeAndTimesOfNow) {
    const long long before = wallClockNs();
    EXPECT_LT(std::llabs(before - systemClockNs()), 2 * kSecond) << "the wall clock is not the system clock";
    write(file("a.bmp"), 1234);
    const long long after = wallClockNs();
    const FileIdentity id = identity(file("a.bmp"));
    EXPECT_EQ(id.size, 1234);
    for (long long t : {id.modifiedNs, id.changedNs}) {
        EXPECT_GE(t, before - kSecond);
        EXPECT_LE(t, after + kSecond);
    }
}

// One file keeps its identity while nothing happens to it; another file is another file, even with
// the same size and times; a rename keeps the file and only moves its change time.
TEST_F(Platform, TheIdentityTellsFilesApartAndFollowsAFileThroughARename) {
    write(file("a.bmp"), 100);
    write(file("b.bmp"), 100);
    const FileIdentity a = identity(file("a.bmp")), b = identity(file("b.bmp"));
    EXPECT_TRUE(identity(file("a.bmp")) == a);
    EXPECT_FALSE(a.volume == b.volume && a.file == b.file) << "two files with one identity";

    fs::rename(file("a.bmp"), file("c.bmp"));
    const FileIdentity renamed = identity(file("c.bmp"));
    EXPECT_EQ(renamed.volume, a.volume);
    EXPECT_EQ(renamed.file, a.file);
    EXPECT_EQ(renamed.size, a.size);
    EXPECT_EQ(renamed.modifiedNs, a.modifiedNs);
}

// A copy that keeps times sets the modification time back, to the system's own step; the change
// time is what still tells.
TEST_F(Platform, AModificationTimeSetBackReadsBackAndTheChangeTimeMoves) {
    write(file("a.bmp"), 10);
    const FileIdentity first = identity(file("a.bmp"));
    const long long back = first.modifiedNs - 86400 * kSecond - 123456700;  // a day and a bit earlier
    ASSERT_TRUE(setModifiedTime(file("a.bmp"), back));
    const FileIdentity touched = identity(file("a.bmp"));
    EXPECT_EQ(touched.modifiedNs, back);
    EXPECT_GE(touched.changedNs, first.changedNs);
}

TEST_F(Platform, OnlyRegularFilesAreRegularAndOpen) {
    FileIdentity id;
    EXPECT_EQ(fileIdentity(file("missing.bmp").c_str(), &id), FileKind::Missing);
    EXPECT_EQ(openRegularFile(file("missing.bmp").c_str()), nullptr);

    fs::create_directory(file("folder.bmp"));
    EXPECT_EQ(fileIdentity(file("folder.bmp").c_str(), &id), FileKind::Other);
    EXPECT_EQ(openRegularFile(file("folder.bmp").c_str()), nullptr);

    write(file("a.bmp"), 3);
    std::FILE* f = openRegularFile(file("a.bmp").c_str());
    ASSERT_NE(f, nullptr);
    char bytes[8];
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, f), 3u) << "opened for binary reading, from the start";
    std::fclose(f);
    // A bitmap being read does not keep anyone from writing it again or removing it.
    f = openRegularFile(file("a.bmp").c_str());
    ASSERT_NE(f, nullptr);
    write(file("a.bmp"), 5);
    std::error_code error;
    fs::remove(file("a.bmp"), error);
    EXPECT_FALSE(error) << "a bitmap being read could not be removed: " << error.message();
    std::fclose(f);
}

#ifndef _WIN32  // Windows has neither FIFOs nor /proc/self/fd
size_t openDescriptors() {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        n++;
    }
    return n;
}

// The frame asks for its bitmaps again and again, so whatever is opened and then refused is closed
// again: one descriptor kept per refusal would run the program out of them.
TEST_F(Platform, ARefusedFileLeavesNoDescriptorOpen) {
    ASSERT_EQ(mkfifo(file("fifo.bmp").c_str(), 0644), 0);
    fs::create_directory(file("folder.bmp"));
    for (const std::string& path : {file("fifo.bmp"), file("folder.bmp"), std::string("/dev/null")}) {
        const size_t before = openDescriptors();
        for (int attempt = 0; attempt < 3; attempt++)
            EXPECT_EQ(openRegularFile(path.c_str()), nullptr) << path;
        EXPECT_EQ(openDescriptors(), before) << path << " left descriptors open";
    }
}
#endif

TEST_F(Platform, TheWorkingAndProgramDirectoriesAreWhereTheSystemSaysTheyAre) {
    const fs::path home = fs::current_path();
    fs::current_path(dir);
    const std::string cwd = workingDirectory();
    fs::current_path(home);
    EXPECT_TRUE(fs::equivalent(cwd, dir)) << cwd << " is not " << dir;
    EXPECT_EQ(cwd, fs::path(dir).make_preferred().string()) << "spelled as the system spells it";

    // UTF-8, as the seam's paths are: on Windows a plain std::string would be read in another code page.
    const std::string programDir = programDirectory();
    EXPECT_TRUE(fs::exists(fs::u8path(programDir) / ("unit_platform" VELK_EXECUTABLE_SUFFIX))) << programDir;
}

}  // namespace

// Runs the benchmarks in an 800 x 800 window like the program's, with the start view, from
// directories of bitmaps made here and removed at the end.
#include <GL/glut.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "bench_fixture.h"
#include "bmp24.h"
#include "velk.h"

namespace {

const char* const kFiles[3] = {"grass.bmp", "Wall.bmp", "car.bmp"};
const int kLargeSide = 2048;
// The loader re-reads a file until its times are 3 s old; a little more and every file is settled.
const auto kSettle = std::chrono::milliseconds(3500);

BenchDirs dirs;
std::string root;

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "velk_bench: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "velk_bench: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `seed` varies the pattern between files.
std::vector<unsigned char> largeBmp(int seed) {
    return bmp24(kLargeSide, kLargeSide, [&](int x, int y) {
        return BmpTexel{static_cast<unsigned char>(y >> 3), static_cast<unsigned char>((x + seed * 85) >> 3),
                        static_cast<unsigned char>(x ^ y)};
    });
}

// The same picture with 32-bit pixels: blue, green, red and a byte the file leaves unused, as
// uncompressed 32-bit files have them.
std::vector<unsigned char> largeBmp32(int seed) {
    const std::vector<unsigned char> rgb = largeBmp(seed);  // rows of 2048 x 3 bytes need no padding
    const size_t pixels = size_t(kLargeSide) * kLargeSide, header = 54;
    std::vector<unsigned char> out(rgb.begin(), rgb.begin() + header);
    out.resize(header + 4 * pixels, 0xFF);
    for (size_t i = 0; i < pixels; i++)
        std::memcpy(&out[header + 4 * i], &rgb[header + 3 * i], 3);
    auto put32 = [&](size_t at, size_t v) {
        for (int i = 0; i < 4; i++)
            out[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    put32(2, out.size());
    out[28] = 32;  // bits per pixel
    put32(34, 4 * pixels);
    return out;
}

std::string makeDir(const char* name) {
    const std::string dir = root + "/" + name;
    if (mkdir(dir.c_str(), 0755) != 0) {
        std::perror(dir.c_str());
        std::exit(1);
    }
    return dir;
}

void makeDirs() {
    char pattern[] = "/tmp/velk-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("velk_bench: mkdtemp");
        std::exit(1);
    }
    root = pattern;
    dirs.small = makeDir("small");
    dirs.smallTouched = makeDir("small-touched");
    dirs.large = makeDir("large");
    dirs.largeTouched = makeDir("large-touched");
    for (int slot = 0; slot < 3; slot++) {
        const auto asset = readBytes(std::string(VELK_ASSETS_DIR) + "/" + kFiles[slot]);
        writeBytes(dirs.small + "/" + kFiles[slot], asset);
        writeBytes(dirs.smallTouched + "/" + kFiles[slot], asset);
        const auto large = largeBmp(slot);
        writeBytes(dirs.large + "/" + kFiles[slot], large);
        writeBytes(dirs.largeTouched + "/" + kFiles[slot], large);
    }
    writeBytes(root + "/large32.bmp", largeBmp32(0));
}

void openWindow(int* argc, char** argv) {
    glutInit(argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowPosition(100, 100);
    glutInitWindowSize(winWidth, winHeight);
    glutCreateWindow("Velk Final");
    init();
}

}  // namespace

const BenchDirs& benchDirs() { return dirs; }

std::string largeBitmap(int bitsPerPixel) {
    return bitsPerPixel == 32 ? root + "/large32.bmp" : dirs.large + "/grass.bmp";
}

void touchBitmaps() {
    for (const char* file : kFiles)
        utimensat(AT_FDCWD, file, nullptr, 0);
}

long residentKiB() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int main(int argc, char** argv) {
    // glibc serves a 12 MiB block from mmap or from the heap, and keeps or returns freed memory,
    // depending on what was freed before; so a loader would pay page faults or not according to the
    // benchmark that ran before it. Fixed thresholds keep every large block in a heap that is never
    // trimmed: all of them are measured on memory already mapped.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "velk_bench: needs an X display (scripts/bench.sh starts one)\n");
        return 1;
    }
    openWindow(&argc, argv);
    benchmark::AddCustomContext("gl_renderer", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    benchmark::AddCustomContext("gl_version", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    makeDirs();
    std::this_thread::sleep_for(kSettle);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (chdir("/") == 0)
        std::system(("rm -rf '" + root + "'").c_str());
    return 0;
}

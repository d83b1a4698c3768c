// The bitmap decoder on 2048 x 2048 24- and 32-bit files, against stb_image and against two floors:
// reading the file's bytes into memory, which any loader must at least do, and reading them and
// copying them once.
#define STB_IMAGE_IMPLEMENTATION
#include <benchmark/benchmark.h>
#include <stb_image.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_fixture.h"
#include "velk.h"

namespace {

size_t fileSize(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size_t(size);
}

void loadBmp(const std::string& path) {
    ImageRecord* image = LoadBMP(path.c_str());
    if (!image)
        std::abort();
    benchmark::DoNotOptimize(image->pixels[0]);
    std::free(image->pixels);
    std::free(image);
}

void stbiLoad(const std::string& path) {
    int w, h, channels;
    unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &channels, 3);
    if (!pixels)
        std::abort();
    benchmark::DoNotOptimize(pixels[0]);
    stbi_image_free(pixels);
}

void readOnly(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    const size_t size = size_t(std::ftell(f));
    std::fseek(f, 0, SEEK_SET);
    auto* bytes = static_cast<unsigned char*>(std::malloc(size));
    if (std::fread(bytes, 1, size, f) != size)
        std::abort();
    benchmark::DoNotOptimize(bytes[size - 1]);
    std::free(bytes);
    std::fclose(f);
}

void readAndCopy(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    const size_t size = size_t(std::ftell(f));
    std::fseek(f, 0, SEEK_SET);
    auto* bytes = static_cast<unsigned char*>(std::malloc(size));
    auto* copy = static_cast<unsigned char*>(std::malloc(size));
    if (std::fread(bytes, 1, size, f) != size)
        std::abort();
    std::memcpy(copy, bytes, size);
    benchmark::DoNotOptimize(copy[size - 1]);
    std::free(copy);
    std::free(bytes);
    std::fclose(f);
}

template <void (*load)(const std::string&), int kBits>
void BM_Decode(benchmark::State& state) {
    const std::string path = largeBitmap(kBits);
    for (auto _ : state)
        load(path);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileSize(path)));
}
BENCHMARK(BM_Decode<loadBmp, 24>)->Name("LoadBMP/2048x2048x24")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode<loadBmp, 32>)->Name("LoadBMP/2048x2048x32")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode<stbiLoad, 24>)->Name("stbi_load/2048x2048x24")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode<readOnly, 24>)->Name("Read/2048x2048x24")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode<readOnly, 32>)->Name("Read/2048x2048x32")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode<readAndCopy, 24>)->Name("ReadAndMemcpy/2048x2048x24")->Unit(benchmark::kMillisecond);

// The CPU time of this thread, system time included (page faults, copies out of the page cache):
// each runs on this thread alone, and unlike the wall clock it does not count the time other
// processes on a busy machine take from us.
double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double secondsOf(void (*load)(const std::string&), const std::string& path) {
    const double start = threadSeconds();
    load(path);
    return threadSeconds() - start;
}

// The four taken in turn within each iteration, so the ratios come from the same moments of the
// machine: LoadBMP's time over stbi_load's (the goal is at most 1), over reading the file (at most
// 1.5) and over reading and copying it. Whatever runs right after stbi_load finds the caches emptied
// by it, so the read and LoadBMP take turns at that place.
template <int kBits>
void BM_DecoderRatios(benchmark::State& state) {
    const std::string path = largeBitmap(kBits);
    double loader = 0, stb = 0, read = 0, floor = 0;
    bool readFirst = true;
    for (auto _ : state) {
        if (readFirst) {
            read += secondsOf(readOnly, path);
            loader += secondsOf(loadBmp, path);
        } else {
            loader += secondsOf(loadBmp, path);
            read += secondsOf(readOnly, path);
        }
        readFirst = !readFirst;
        floor += secondsOf(readAndCopy, path);
        stb += secondsOf(stbiLoad, path);
    }
    const double n = double(state.iterations());
    state.counters["LoadBMP_ms"] = 1e3 * loader / n;
    state.counters["stbi_ms"] = 1e3 * stb / n;
    state.counters["read_ms"] = 1e3 * read / n;
    state.counters["floor_ms"] = 1e3 * floor / n;
    state.counters["LoadBMP_per_stbi"] = loader / stb;
    state.counters["LoadBMP_per_read"] = loader / read;
    state.counters["LoadBMP_per_floor"] = loader / floor;
}
BENCHMARK(BM_DecoderRatios<24>)->Name("DecoderRatios/2048x2048x24")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecoderRatios<32>)->Name("DecoderRatios/2048x2048x32")->Unit(benchmark::kMillisecond);

}  // namespace

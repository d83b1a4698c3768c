// The web build's bitmap decoder, run in node by scripts/bench.sh: LoadBMP on 2048 x 2048 24- and
// 32-bit files in the in-memory file system the page reads its bitmaps from, against reading the
// same file into memory. The two take turns at going first; the figures are medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "velk.h"

namespace {

const int kSide = 2048;
const int kRounds = 41;

void put32(std::vector<unsigned char>& file, size_t at, size_t v) {
    for (int i = 0; i < 4; i++)
        file[at + size_t(i)] = static_cast<unsigned char>(v >> (8 * i));
}

// Uncompressed, bottom-up, the 40-byte header; rows of 2048 pixels need no padding.
void writeBitmap(const char* path, int bitsPerPixel) {
    const size_t pixelBytes = size_t(kSide) * kSide * size_t(bitsPerPixel / 8);
    std::vector<unsigned char> file(54 + pixelBytes);
    file[0] = 'B';
    file[1] = 'M';
    put32(file, 2, file.size());
    put32(file, 10, 54);
    put32(file, 14, 40);
    put32(file, 18, kSide);
    put32(file, 22, kSide);
    file[26] = 1;  // planes
    file[28] = static_cast<unsigned char>(bitsPerPixel);
    put32(file, 34, pixelBytes);
    for (size_t i = 0; i < pixelBytes; i++)
        file[54 + i] = static_cast<unsigned char>(i * 7 + (i >> 12));
    std::FILE* f = std::fopen(path, "wb");
    if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "velk_web_decode: cannot write %s\n", path);
        std::exit(1);
    }
}

void readFile(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    std::fseek(f, 0, SEEK_END);
    const size_t size = size_t(std::ftell(f));
    std::fseek(f, 0, SEEK_SET);
    auto* bytes = static_cast<unsigned char*>(std::malloc(size));
    if (std::fread(bytes, 1, size, f) != size)
        std::abort();
    volatile unsigned char last = bytes[size - 1];
    (void)last;
    std::free(bytes);
    std::fclose(f);
}

void loadBmp(const char* path) {
    ImageRecord* image = LoadBMP(path);
    if (!image)
        std::abort();
    std::free(image->pixels);
    std::free(image);
}

double msOf(void (*run)(const char*), const char* path) {
    const auto start = std::chrono::steady_clock::now();
    run(path);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    for (int bits : {24, 32}) {
        const char* path = bits == 24 ? "/large24.bmp" : "/large32.bmp";
        writeBitmap(path, bits);
        for (int i = 0; i < 5; i++)  // the heap grows to its size, the code is compiled
            loadBmp(path), readFile(path);
        std::vector<double> read, load;
        for (int i = 0; i < kRounds; i++) {
            if (i % 2) {
                read.push_back(msOf(readFile, path));
                load.push_back(msOf(loadBmp, path));
            } else {
                load.push_back(msOf(loadBmp, path));
                read.push_back(msOf(readFile, path));
            }
        }
        std::printf("%dx%dx%d: LoadBMP %.2f ms, reading the file %.2f ms (medians of %d): %.2f x\n", kSide, kSide,
                    bits, median(load), median(read), kRounds, median(load) / median(read));
    }
    return 0;
}

// Writes the fuzzer's seed corpus: one small file of every variant the decoder reads, so that the
// fuzzer starts from inside every branch instead of having to discover the headers.
#include <cstdio>
#include <string>

#include "../unit/test_bmp_writer.h"

// Fills an existing directory, its only argument, with small bitmaps: one for each row of a table
// of header and pixel formats, then one whose run-length data is put together by hand. Each row is
// copied into a bmpw::Format, paired with a generated picture and encoded by bmpw::write. Files of
// the same name are overwritten. The result is 2 for a wrong number of arguments and 1 at the
// first file that cannot be written, with the earlier ones left in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    using bmpw::Format;
    // `colours` also picks the kind of picture: 0 means true colour, anything else an indexed one
    // with that many colours, which must fit the depth (at most 16 for 4 bits, 2 for 1 bit). Empty
    // `masks` are four zeros.
    struct Seed {
        const char* name;
        uint32_t headerSize;
        int bpp;
        uint32_t compression;
        bool topDown;
        uint32_t masks[4];
        int colours;
    };
    const Seed seeds[] = {
        {"rgb24", 40, 24, bmpw::RGB, false, {}, 0},
        {"rgb24_topdown", 40, 24, bmpw::RGB, true, {}, 0},
        {"rgb24_core", 12, 24, bmpw::RGB, false, {}, 0},
        {"rgb24_v5", 124, 24, bmpw::RGB, false, {}, 0},
        {"rgb24_os2v2_16", 16, 24, bmpw::RGB, false, {}, 0},
        {"pal8", 40, 8, bmpw::RGB, false, {}, 20},
        {"pal8_core", 12, 8, bmpw::RGB, false, {}, 20},
        {"pal8_v4_topdown", 108, 8, bmpw::RGB, true, {}, 20},
        {"pal4", 40, 4, bmpw::RGB, false, {}, 16},
        {"pal1", 40, 1, bmpw::RGB, false, {}, 2},
        {"rle8", 40, 8, bmpw::RLE8, false, {}, 6},
        {"rle4", 40, 4, bmpw::RLE4, false, {}, 6},
        {"rle24", 64, 24, bmpw::RLE24, false, {}, 0},
        {"rgb16", 40, 16, bmpw::RGB, false, {}, 0},
        {"rgb16_565", 40, 16, bmpw::BITFIELDS, false, {0xF800, 0x07E0, 0x001F, 0}, 0},
        {"rgba16_4444_v5", 124, 16, bmpw::BITFIELDS, false, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0},
        {"rgb32", 40, 32, bmpw::RGB, false, {}, 0},
        {"rgb32_bitfields_h52", 52, 32, bmpw::BITFIELDS, false, {0xFF000000, 0xFF0000, 0xFF00, 0}, 0},
        {"rgb32_101010_h56", 56, 32, bmpw::BITFIELDS, false, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, 0},
        {"rgba32_alphabitfields", 40, 32, bmpw::ALPHABITFIELDS, false, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0},
    };
    // Raised before each use, so the rows get the seeds 2 to 21, the same ones in every run.
    uint32_t seed = 1;
    for (const Seed& s : seeds) {
        Format f;
        f.headerSize = s.headerSize;
        f.bpp = s.bpp;
        f.compression = s.compression;
        f.topDown = s.topDown;
        for (int i = 0; i < 4; ++i)
            f.masks[i] = s.masks[i];
        // Neither 7 nor 5 pixels of three bytes (21 and 15) fill a multiple of four, so 24-bit
        // rows need padding.
        const bmpw::Picture p = s.colours ? bmpw::indexed(7, 5, s.colours, s.colours, ++seed)
                                          : bmpw::truecolor(7, 5, ++seed);
        const std::vector<uint8_t> bytes = bmpw::write(f, p);
        const std::string path = std::string(argv[1]) + "/" + s.name + ".bmp";
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::fclose(out);
    }
    // Run-length streams with the commands a plain encoder never emits: deltas and early ends.
    const uint8_t deltas[] = {2, 1, 0, 2, 1, 1, 0, 3, 1, 2, 3, 0, 0, 0, 2, 2, 0, 1};
    bmpw::Format f;
    f.bpp = 8;
    f.compression = bmpw::RLE8;
    // Only the headers and the palette of this file are kept; its encoded pixels make way for
    // `deltas`.
    std::vector<uint8_t> bytes = bmpw::write(f, bmpw::indexed(6, 3, 4, 4, 99));
    // The file header stores the start of the pixel data at byte 10, lowest byte first. Two of its
    // four bytes are enough for headers this small: 54 and 4, for instance, would mean 54 + 4 *
    // 256 = 1078.
    const size_t offset = bytes[10] | size_t(bytes[11]) << 8;
    bytes.resize(offset);
    bytes.insert(bytes.end(), std::begin(deltas), std::end(deltas));
    const std::string path = std::string(argv[1]) + "/rle8_deltas.bmp";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
        return 1;
    std::fclose(out);
    return 0;
}

// The bitmap decoder: every variant we write decodes to the picture it was written from, and
// malformed files give null or a well-formed record.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "test_bmp_record.h"
#include "test_bmp_writer.h"
#include "velk.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

using bmpw::Format;
using bmpw::Picture;
using bmpw::Rgb;

Record decode(const std::vector<uint8_t>& file) { return Record(DecodeBMP(file.data(), file.size())); }

size_t strideOf(int width) { return (size_t(width) * 3 + 3) / 4 * 4; }

// Compares every pixel of the record (bottom row first) with `want(x, y)` (y = 0 the top row), and
// checks that the row padding is there and zero; ASan then also proves the buffer is large enough.
template <class Want>
void expectPicture(const ImageRecord* rec, int w, int h, Want want) {
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(rec->width, w);
    ASSERT_EQ(rec->height, h);
    const size_t stride = strideOf(w);
    int wrong = 0;
    for (int r = 0; r < h; ++r) {
        const unsigned char* row = rec->pixels + size_t(r) * stride;
        for (int x = 0; x < w; ++x) {
            const Rgb got{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
            const Rgb exp = want(x, h - 1 - r);
            if (!(got == exp) && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << h - 1 - r << " from the top): got "
                              << int(got.r) << "," << int(got.g) << "," << int(got.b) << " want "
                              << int(exp.r) << "," << int(exp.g) << "," << int(exp.b);
        }
        for (size_t i = size_t(w) * 3; i < stride; ++i)
            EXPECT_EQ(row[i], 0) << "padding byte " << i << " of record row " << r;
    }
    EXPECT_EQ(wrong, 0) << "pixels differ";
}

void expectDecodesTo(const std::vector<uint8_t>& file, const Format& f, const Picture& p) {
    const Record rec = decode(file);
    expectPicture(rec.get(), p.w, p.h, [&](int x, int y) { return bmpw::expected(f, p.at(x, y)); });
}

// ---------------------------------------------------------------------------------------------
// Every variant a person's editor may write, each round-tripped at a width whose rows need padding
// in the file and in the record.

struct VariantCase {
    const char* name;
    Format format;
    int colours;  // palette size for indexed pictures
    int used;     // how many of them the pixels use
};
void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

Format fmt(uint32_t hs, int bpp, uint32_t comp = bmpw::RGB, bool topDown = false,
           std::initializer_list<uint32_t> masks = {}, bool declare = true) {
    Format f;
    f.headerSize = hs;
    f.bpp = bpp;
    f.compression = comp;
    f.topDown = topDown;
    int i = 0;
    for (uint32_t m : masks)
        f.masks[i++] = m;
    f.declareColours = declare;
    return f;
}

const VariantCase kVariants[] = {
    {"rgb24_info", fmt(40, 24), 0, 0},
    {"rgb24_topdown", fmt(40, 24, bmpw::RGB, true), 0, 0},
    {"rgb24_core", fmt(12, 24), 0, 0},
    {"rgb24_v4", fmt(108, 24), 0, 0},
    {"rgb24_v5_topdown", fmt(124, 24, bmpw::RGB, true), 0, 0},
    {"rgb24_os2v2_short", fmt(16, 24), 0, 0},
    {"rgb24_os2v2_full", fmt(64, 24), 0, 0},
    {"pal8_full", fmt(40, 8), 256, 256},
    {"pal8_count0_means_full", fmt(40, 8, bmpw::RGB, false, {}, false), 256, 256},
    {"pal8_short_palette", fmt(40, 8), 7, 7},
    {"pal8_topdown", fmt(40, 8, bmpw::RGB, true), 256, 200},
    {"pal8_core", fmt(12, 8), 256, 256},
    {"pal8_core_short_palette", fmt(12, 8), 20, 20},
    {"pal8_v5", fmt(124, 8), 256, 256},
    {"pal4", fmt(40, 4), 16, 16},
    {"pal4_short_palette", fmt(40, 4), 5, 5},
    {"pal4_core", fmt(12, 4), 16, 16},
    {"pal1", fmt(40, 1), 2, 2},
    {"pal1_count0", fmt(40, 1, bmpw::RGB, true, {}, false), 2, 2},
    {"pal1_core", fmt(12, 1), 2, 2},
    {"rle8", fmt(40, 8, bmpw::RLE8), 256, 40},
    {"rle8_v4", fmt(108, 8, bmpw::RLE8), 30, 30},
    {"rle4", fmt(40, 4, bmpw::RLE4), 16, 16},
    {"rle4_few_colours", fmt(124, 4, bmpw::RLE4), 3, 3},
    {"rle24_os2v2", fmt(64, 24, bmpw::RLE24), 0, 0},
    {"rgb16_555_default", fmt(40, 16), 0, 0},
    {"rgb16_555_topdown", fmt(40, 16, bmpw::RGB, true), 0, 0},
    {"rgb16_bitfields_565", fmt(40, 16, bmpw::BITFIELDS, false, {0xF800, 0x07E0, 0x001F}), 0, 0},
    {"rgb16_bitfields_555", fmt(40, 16, bmpw::BITFIELDS, false, {0x7C00, 0x03E0, 0x001F}), 0, 0},
    {"rgb16_bitfields_odd", fmt(40, 16, bmpw::BITFIELDS, false, {0x0007, 0x7FF8, 0x8000}), 0, 0},
    {"rgba16_4444_v5", fmt(124, 16, bmpw::BITFIELDS, false, {0x0F00, 0x00F0, 0x000F, 0xF000}), 0, 0},
    {"rgba16_alphabitfields", fmt(40, 16, bmpw::ALPHABITFIELDS, false, {0x7C00, 0x03E0, 0x001F, 0x8000}), 0, 0},
    {"rgb32_default", fmt(40, 32), 0, 0},
    {"rgb32_default_topdown_v5", fmt(124, 32, bmpw::RGB, true), 0, 0},
    {"rgb32_bitfields_bgrx", fmt(40, 32, bmpw::BITFIELDS, false, {0xFF0000, 0xFF00, 0xFF}), 0, 0},
    {"rgb32_bitfields_xbgr", fmt(40, 32, bmpw::BITFIELDS, false, {0xFF000000, 0xFF0000, 0xFF00}), 0, 0},
    {"rgb32_bitfields_unaligned", fmt(52, 32, bmpw::BITFIELDS, false, {0xFF000000, 0xFF0, 0xFF0000}), 0, 0},
    {"rgb32_101010", fmt(56, 32, bmpw::BITFIELDS, false, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}), 0, 0},
    {"rgb32_full_width_green", fmt(40, 32, bmpw::BITFIELDS, false, {0x1, 0xFFFFFFFC, 0x2}), 0, 0},
    {"rgba32_v4", fmt(108, 32, bmpw::BITFIELDS, false, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}), 0, 0},
    {"rgba32_alphabitfields", fmt(40, 32, bmpw::ALPHABITFIELDS, false, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}), 0, 0},
};

class Variants : public ::testing::TestWithParam<VariantCase> {};

TEST_P(Variants, DecodeToThePictureWritten) {
    const VariantCase& c = GetParam();
    // 1, 5 and 31 wide: rows of every bit depth need padding, and 1 bit packs across byte edges.
    for (int w : {1, 5, 31}) {
        SCOPED_TRACE("width " + std::to_string(w));
        const uint32_t seed = uint32_t(w) * 7919u;
        const Picture p = c.colours ? bmpw::indexed(w, 9, c.colours, c.used, seed)
                                    : bmpw::truecolor(w, 9, seed);
        expectDecodesTo(bmpw::write(c.format, p), c.format, p);
    }
}

INSTANTIATE_TEST_SUITE_P(Bmp, Variants, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

// 24- and 32-bit rows whose channels are whole bytes go through shuffles of 16 and of 64 bytes, each
// step as many whole pixels as fit (5 or 4, 21 or 16) and storing a whole vector, with a plain loop
// for the pixels left. Every width up to 48 ends the 16-byte steps in every way, with and without
// row padding; from 63 on, the 64-byte steps too (84: a last step whose store ends exactly at the
// end of an unpadded row, which only a top-down picture shows).
TEST(BmpWholeByteRows, EveryWidth) {
    struct Case {
        const char* name;
        Format format;
    };
    const Case cases[] = {
        {"24_bottom_up", fmt(40, 24)},
        {"24_top_down", fmt(40, 24, bmpw::RGB, true)},
        {"32_bottom_up", fmt(40, 32)},
        {"32_top_down", fmt(124, 32, bmpw::RGB, true)},
        {"32_red_in_top_byte", fmt(40, 32, bmpw::BITFIELDS, false, {0xFF000000, 0xFF0000, 0xFF00})},
        {"32_alpha_red_first", fmt(40, 32, bmpw::ALPHABITFIELDS, false, {0xFF, 0xFF00, 0xFF0000, 0xFF000000})},
    };
    std::vector<int> widths = {63, 64, 65, 84, 85};
    for (int w = 1; w <= 48; ++w)
        widths.push_back(w);
    for (const Case& c : cases)
        for (int w : widths) {
            SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(w));
            const Picture p = bmpw::truecolor(w, 3, uint32_t(w));
            expectPicture(decode(bmpw::write(c.format, p)).get(), w, 3,
                          [&](int x, int y) { return bmpw::expected(c.format, p.at(x, y)); });
        }
}

// Files spelled out byte by byte, so that a misreading shared by the writer above and the decoder
// (nibble or bit order, colour order, row order) cannot hide.
TEST(BmpLiteral, HandWrittenFilesDecode) {
    auto info = [](int w, int h, int bpp, std::vector<uint8_t> palette, std::vector<uint8_t> pixels) {
        std::vector<uint8_t> f = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        bmpw::put32(f, 40);
        bmpw::put32(f, uint32_t(w));
        bmpw::put32(f, uint32_t(h));
        bmpw::put16(f, 1);
        bmpw::put16(f, uint32_t(bpp));
        for (int i = 0; i < 6; ++i)
            bmpw::put32(f, 0);  // compression, image size, resolution, colour counts
        f.insert(f.end(), palette.begin(), palette.end());
        bmpw::set32(f, 10, uint32_t(f.size()));
        f.insert(f.end(), pixels.begin(), pixels.end());
        return f;
    };
    const Rgb R{255, 0, 0}, G{0, 255, 0}, B{0, 0, 255}, W{255, 255, 255}, K{0, 0, 0};
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<std::vector<Rgb>> rows;  // top first
    };
    const Case cases[] = {
        {"24-bit, blue-green-red bytes, bottom row first",
         info(2, 2, 24, {}, {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, /**/ 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}),
         {{R, W}, {B, G}}},
        {"1-bit, leftmost pixel in the top bit",
         info(10, 1, 1, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}, {0xB0, 0x40, 0, 0}),
         {{W, K, W, W, K, K, K, K, K, W}}},
        {"4-bit, leftmost pixel in the high nibble",
         info(3, 1, 4, {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0}, {0x12, 0x00, 0, 0}),
         {{G, B, R}}},
        {"8-bit, palette entries blue-green-red-reserved",
         info(3, 1, 8, {0xFF, 0, 0, 0, 0, 0, 0xFF, 0}, {1, 0, 1, 0}),
         {{R, B, R}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Record rec = decode(c.file);
        expectPicture(rec.get(), int(c.rows[0].size()), int(c.rows.size()),
                      [&](int x, int y) { return c.rows[size_t(y)][size_t(x)]; });
    }
}

// Channel widening, checked against literal values rather than the formula: 5-bit 16 is
// 16 * 255 / 31 = 131.6, 6-bit 32 is 129.5..., 2-bit 1 is exactly 85, 10-bit 513 is 127.87.
TEST(BmpChannels, WidenWithRounding) {
    struct Case {
        uint32_t masks[3];
        uint32_t pixel;
        Rgb want;
    };
    const Case cases[] = {
        {{0x7C00, 0x03E0, 0x001F}, (16u << 10) | (31u << 5) | 1u, {132, 255, 8}},
        {{0xF800, 0x07E0, 0x001F}, (0u << 11) | (32u << 5) | 30u, {0, 130, 247}},
        {{0x0030, 0x000C, 0x0003}, (1u << 4) | (2u << 2) | 3u, {85, 170, 255}},
        {{0x3FF00000, 0xFFC00, 0x3FF}, (513u << 20) | (1023u << 10) | 2u, {128, 255, 0}},
    };
    for (const Case& c : cases) {
        Format f = fmt(40, c.masks[0] > 0xFFFF ? 32 : 16, bmpw::BITFIELDS, false,
                       {c.masks[0], c.masks[1], c.masks[2]});
        std::vector<uint8_t> file = bmpw::write(f, bmpw::truecolor(1, 1, 1));
        const size_t off = file[10] | size_t(file[11]) << 8;
        for (int i = 0; i < f.bpp / 8; ++i)
            file[off + size_t(i)] = uint8_t(c.pixel >> (8 * i));
        const Record rec = decode(file);
        expectPicture(rec.get(), 1, 1, [&](int, int) { return c.want; });
    }
}

// ---------------------------------------------------------------------------------------------
// Malformed and hostile files. Each case starts from a valid file and breaks one thing.

void patch16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
}
void patch32(std::vector<uint8_t>& f, size_t at, uint32_t v) { bmpw::set32(f, at, v); }
size_t pixelOffset(const std::vector<uint8_t>& f) {
    return f[10] | size_t(f[11]) << 8 | size_t(f[12]) << 16 | size_t(f[13]) << 24;
}

// Byte offsets of the info header's fields in the file.
enum : size_t { kOffBits = 10, kHeaderSize = 14, kWidth = 18, kHeight = 22, kPlanes = 26, kBpp = 28,
                kCompression = 30, kColoursUsed = 46, kMasks = 54 };

// Four colours far apart, so a wrong index shows; '.' in a grid is black.
const Rgb kPal[4] = {{10, 20, 30}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}};

Picture fourColours(int w, int h) {
    Picture p = bmpw::indexed(w, h, 4, 4, 5);
    for (int i = 0; i < 4; ++i)
        p.palette[size_t(i)] = kPal[i];
    for (size_t i = 0; i < p.rgb.size(); ++i)
        p.rgb[i] = kPal[p.index[i]];
    return p;
}

std::vector<uint8_t> rgb24(int w, int h) { return bmpw::write(fmt(40, 24), bmpw::truecolor(w, h, 9)); }
std::vector<uint8_t> pal8(int w, int h) { return bmpw::write(fmt(40, 8), fourColours(w, h)); }
// An 8-bit file with the four-colour palette whose pixels are `rows` (top first): a digit is that
// index, 'x' is index 200, past the palette.
std::vector<uint8_t> pal8(std::vector<const char*> rows, Format f = fmt(40, 8)) {
    Picture p = fourColours(int(std::string(rows[0]).size()), int(rows.size()));
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            p.index[size_t(y * p.w + x)] = rows[size_t(y)][x] == 'x' ? 200 : uint8_t(rows[size_t(y)][x] - '0');
    return bmpw::write(f, p);
}
std::vector<uint8_t> bitfields16(uint32_t r, uint32_t g, uint32_t b) {
    return bmpw::write(fmt(40, 16, bmpw::BITFIELDS, false, {r, g, b}), bmpw::truecolor(4, 2, 9));
}
// A `w` x `h` run-length file with the four-colour palette and `stream` as its pixel data.
std::vector<uint8_t> rle(uint32_t compression, int w, int h, std::vector<uint8_t> stream) {
    std::vector<uint8_t> f = bmpw::write(fmt(40, compression == bmpw::RLE8 ? 8 : 4, compression),
                                         fourColours(w, h));
    f.resize(pixelOffset(f));
    f.insert(f.end(), stream.begin(), stream.end());
    return f;
}
template <class F>
std::vector<uint8_t> edit(std::vector<uint8_t> f, F change) {
    change(f);
    return f;
}

struct MalformedCase {
    const char* name;
    std::vector<uint8_t> file;
    // Null if empty; else the picture, top row first, one string a row: a digit is that palette
    // entry of kPal, '.' is black.
    std::vector<const char*> picture;
};
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

std::vector<MalformedCase> malformedCases() {
    using V = std::vector<uint8_t>;
    const uint32_t RLE8 = bmpw::RLE8, RLE4 = bmpw::RLE4;
    return {
        // The file header and the info header.
        {"wrong_magic", edit(rgb24(4, 2), [](V& f) { f[1] = 'A'; }), {}},
        {"no_magic", edit(rgb24(4, 2), [](V& f) { f[0] = 0; f[1] = 0; }), {}},
        {"header_size_unknown", edit(rgb24(4, 2), [](V& f) { patch32(f, kHeaderSize, 66); }), {}},
        {"header_size_huge", edit(rgb24(4, 2), [](V& f) { patch32(f, kHeaderSize, 0xFFFFFFF0); }), {}},
        {"header_past_end", edit(rgb24(4, 2), [](V& f) { f.resize(40); }), {}},
        {"zero_width", edit(rgb24(4, 2), [](V& f) { patch32(f, kWidth, 0); }), {}},
        {"negative_width", edit(rgb24(4, 2), [](V& f) { patch32(f, kWidth, uint32_t(-4)); }), {}},
        {"zero_height", edit(rgb24(4, 2), [](V& f) { patch32(f, kHeight, 0); }), {}},
        {"height_int_min", edit(rgb24(4, 2), [](V& f) { patch32(f, kHeight, uint32_t(INT_MIN)); }), {}},
        {"width_int_min", edit(rgb24(4, 2), [](V& f) { patch32(f, kWidth, uint32_t(INT_MIN)); }), {}},
        {"width_over_limit", edit(rgb24(4, 2), [](V& f) { patch32(f, kWidth, 16385); }), {}},
        {"height_over_limit", edit(rgb24(4, 2), [](V& f) { patch32(f, kHeight, uint32_t(-16385)); }), {}},
        // 0x55555556 x 3 bytes a row wraps to 2 in 32-bit arithmetic.
        {"row_bytes_wrap_32_bits", edit(rgb24(4, 2), [](V& f) {
             patch32(f, kWidth, 0x55555556), patch32(f, kHeight, 3); }), {}},
        {"30000_square_in_1KB", edit(rgb24(16, 16), [](V& f) {
             f.resize(1024), patch32(f, kWidth, 30000), patch32(f, kHeight, 30000); }), {}},
        {"planes_zero", edit(rgb24(4, 2), [](V& f) { patch16(f, kPlanes, 0); }), {}},
        // Depths and encodings we do not read.
        {"bpp_0", edit(rgb24(4, 2), [](V& f) { patch16(f, kBpp, 0); }), {}},
        {"bpp_2", edit(pal8(4, 2), [](V& f) { patch16(f, kBpp, 2); }), {}},
        {"bpp_64", edit(rgb24(4, 2), [](V& f) { patch16(f, kBpp, 64); }), {}},
        {"bpp_30000", edit(rgb24(4, 2), [](V& f) { patch16(f, kBpp, 30000); }), {}},
        {"jpeg_payload", edit(rgb24(4, 2), [](V& f) { patch32(f, kCompression, 4); }), {}},
        {"png_payload", edit(rgb24(4, 2), [](V& f) { patch32(f, kCompression, 5); }), {}},
        {"unknown_compression", edit(rgb24(4, 2), [](V& f) { patch32(f, kCompression, 0x1234); }), {}},
        {"bitfields_at_24_bits", edit(rgb24(4, 2), [](V& f) { patch32(f, kCompression, 3); }), {}},
        {"rle8_at_4_bits", edit(rle(RLE4, 2, 1, {0, 1}), [](V& f) { patch32(f, kCompression, 1); }), {}},
        {"rle_top_down", edit(rle(RLE8, 2, 1, {0, 1}), [](V& f) { patch32(f, kHeight, uint32_t(-1)); }), {}},
        // The pixel offset.
        {"offset_zero", edit(rgb24(4, 2), [](V& f) { patch32(f, kOffBits, 0); }), {}},
        {"offset_inside_header", edit(rgb24(4, 2), [](V& f) { patch32(f, kOffBits, 30); }), {}},
        {"offset_past_end", edit(rgb24(4, 2), [](V& f) { patch32(f, kOffBits, uint32_t(f.size() + 1)); }), {}},
        {"offset_huge", edit(rgb24(4, 2), [](V& f) { patch32(f, kOffBits, 0xFFFFFFFF); }), {}},
        {"offset_leaves_too_little", edit(rgb24(4, 2), [](V& f) { patch32(f, kOffBits, 55); }), {}},
        // Palettes: the count is clamped to 2^bpp and to the room before the pixels; indices
        // past the palette show black.
        {"colour_count_absurd", edit(pal8({"012", "321"}), [](V& f) { patch32(f, kColoursUsed, 0xFFFFFFFF); }),
         {"012", "321"}},
        {"colour_count_past_offset", edit(pal8({"012", "321"}), [](V& f) { patch32(f, kColoursUsed, 200); }),
         {"012", "321"}},
        {"indices_past_palette", pal8({"0x1", "x23"}), {"0.1", ".23"}},
        {"colour_count_short_of_indices", edit(pal8({"0123"}), [](V& f) { patch32(f, kColoursUsed, 2); }),
         {"01.."}},
        // Two bytes of a fifth entry before the pixels: not an entry, so index 4 is past the palette.
        {"palette_ends_in_part_of_an_entry", pal8({"04"}, [] {
             Format f = fmt(40, 8, bmpw::RGB, false, {}, false);
             f.gap = 2;
             return f;
         }()), {"0."}},
        {"no_room_for_a_palette", edit(pal8(3, 2), [](V& f) {
             const size_t off = pixelOffset(f);
             V pixels(f.begin() + long(off), f.end());
             f.resize(54);
             f.insert(f.end(), pixels.begin(), pixels.end());
             patch32(f, kOffBits, 54); }), {}},
        // Masks.
        {"mask_zero", bitfields16(0x7C00, 0, 0x1F), {}},
        {"masks_overlap", bitfields16(0x7C00, 0x07E0, 0x1F), {}},
        {"mask_with_a_hole", bitfields16(0x7C00, 0x0360, 0x1F), {}},
        {"mask_past_16_bits", bitfields16(0x7C000, 0x03E0, 0x1F), {}},
        {"masks_missing", edit(bitfields16(0x7C00, 0x03E0, 0x1F), [](V& f) { f.resize(60); }), {}},
        // After a 40-byte header four masks follow, alpha included: pixels may not start at the fourth.
        {"pixels_over_the_alpha_mask",
         edit(bmpw::write(fmt(40, 16, bmpw::ALPHABITFIELDS, false, {0x7C00, 0x03E0, 0x1F, 0x8000}),
                          bmpw::truecolor(4, 2, 9)),
              [](V& f) { patch32(f, kOffBits, 66); }),
         {}},
        // Run-length streams. Rows are listed top first; the stream starts at the bottom row.
        {"rle8_run_past_row", rle(RLE8, 3, 2, {255, 1, 0, 0, 2, 2, 0, 1}), {"220", "111"}},
        {"rle8_absolute_past_row", rle(RLE8, 2, 2, {0, 5, 1, 2, 3, 1, 2, 0, 0, 0, 1, 3, 0, 1}), {"30", "12"}},
        {"rle8_delta_past_row", rle(RLE8, 3, 2, {1, 1, 0, 2, 200, 0, 2, 2, 0, 0, 1, 3, 0, 1}), {"300", "100"}},
        {"rle8_delta_past_image", rle(RLE8, 2, 2, {2, 1, 0, 2, 0, 9, 5, 3}), {"00", "11"}},
        {"rle8_delta_skips_to_entry_0", rle(RLE8, 3, 2, {1, 1, 0, 2, 1, 1, 1, 2, 0, 1}), {"002", "100"}},
        {"rle8_ends_early", rle(RLE8, 2, 2, {1, 3, 0, 1}), {"00", "30"}},
        {"rle8_eol_after_last_row", rle(RLE8, 2, 1, {2, 2, 0, 0}), {"22"}},
        {"rle8_no_end_marker", rle(RLE8, 2, 2, {2, 2, 0, 0, 1, 1}), {}},
        {"rle8_cut_in_run", rle(RLE8, 2, 2, {2}), {}},
        {"rle8_cut_in_absolute", rle(RLE8, 4, 1, {0, 4, 1, 2}), {}},
        {"rle8_cut_in_delta", rle(RLE8, 4, 2, {0, 2, 1}), {}},
        {"rle8_empty", rle(RLE8, 4, 2, {}), {}},
        {"rle4_run_alternates", rle(RLE4, 5, 1, {5, 0x12, 0, 1}), {"12121"}},
        {"rle4_absolute_odd", rle(RLE4, 4, 1, {0, 3, 0x31, 0x20, 1, 0x33, 0, 1}), {"3123"}},
        {"rle4_run_past_row", rle(RLE4, 2, 1, {200, 0x32, 0, 1}), {"32"}},
        {"rle4_cut_in_absolute", rle(RLE4, 8, 1, {0, 8, 0x12, 0x12}), {}},
        {"rle_claims_far_more_than_file", edit(rle(RLE8, 2, 2, {0, 1}), [](V& f) {
             patch32(f, kWidth, 4000), patch32(f, kHeight, 4000); }), {}},
        // 360 x 400 bytes of picture from a 72-byte file: 2000 to 1, past any real picture's ratio.
        {"rle_claims_2000_to_1", edit(rle(RLE8, 2, 2, {0, 1}), [](V& f) {
             patch32(f, kWidth, 120), patch32(f, kHeight, 400); }), {}},
    };
}

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, GivesTheListedOutcome) {
    const MalformedCase& c = GetParam();
    const Record rec = decode(c.file);
    if (c.picture.empty()) {
        EXPECT_EQ(rec, nullptr);
        return;
    }
    const int h = int(c.picture.size()), w = int(std::string(c.picture[0]).size());
    expectPicture(rec.get(), w, h, [&](int x, int y) {
        const char ch = c.picture[size_t(y)][x];
        return ch == '.' ? Rgb{0, 0, 0} : kPal[ch - '0'];
    });
}

INSTANTIATE_TEST_SUITE_P(Bmp, Malformed, ::testing::ValuesIn(malformedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Cut anywhere, a file is refused: no half-filled picture. Only the padding of the very last row
// may be missing, since nothing in it is part of the picture.
TEST(BmpTruncated, EveryPrefixGivesNull) {
    const std::vector<uint8_t> files[] = {
        // Raw widths whose last row has no padding, which may be cut (see below).
        rgb24(4, 3),
        pal8(8, 3),
        bmpw::write(fmt(12, 4), fourColours(8, 2)),
        bmpw::write(fmt(124, 32, bmpw::BITFIELDS, false, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}),
                    bmpw::truecolor(3, 2, 4)),
        bmpw::write(fmt(40, 8, bmpw::RLE8), fourColours(7, 3)),
        bmpw::write(fmt(40, 4, bmpw::RLE4), fourColours(7, 3)),
        bmpw::write(fmt(64, 24, bmpw::RLE24), bmpw::truecolor(3, 2, 4)),
    };
    for (const std::vector<uint8_t>& full : files) {
        ASSERT_NE(decode(full), nullptr);
        for (size_t n = 0; n < full.size(); ++n) {
            // A copy of exactly n bytes, so that ASan sees any read past the end.
            const std::vector<uint8_t> cut(full.begin(), full.begin() + long(n));
            EXPECT_EQ(decode(cut), nullptr) << "cut to " << n << " of " << full.size() << " bytes";
        }
    }
}

TEST(BmpTruncated, LastRowMayLackItsPadding) {
    const Picture p = bmpw::truecolor(3, 2, 8);  // 9 bytes a row, 3 of them padding
    std::vector<uint8_t> file = bmpw::write(fmt(40, 24), p);
    file.resize(file.size() - 3);
    const Record rec = decode(file);
    expectPicture(rec.get(), 3, 2, [&](int x, int y) { return p.at(x, y); });
    file.pop_back();
    EXPECT_EQ(decode(file), nullptr);
}

// The largest allowed side decodes; the output limit refuses a picture the file could describe
// but that is bigger than any texture needs (RLE with enough data to pass the ratio check).
TEST(BmpLimits, SideAndOutputLimits) {
    const Picture wide = bmpw::truecolor(16384, 1, 2);
    const Record rec = decode(bmpw::write(fmt(40, 24), wide));
    expectPicture(rec.get(), 16384, 1, [&](int x, int y) { return wide.at(x, y); });

    // 16384 x 5462 x 3 is just over 256 MiB.
    std::vector<uint8_t> stream;
    for (int i = 0; i < 200000; ++i)
        stream.insert(stream.end(), {2, 1});
    stream.insert(stream.end(), {0, 1});
    std::vector<uint8_t> big = rle(bmpw::RLE8, 2, 2, stream);
    patch32(big, kWidth, 16384);
    patch32(big, kHeight, 5462);
    EXPECT_EQ(decode(big), nullptr);
}

// ---------------------------------------------------------------------------------------------
// LoadBMP: the file system side.

class LoadBmpFile : public ::testing::Test {
protected:
    std::string path(const char* name) { return ::testing::TempDir() + "velk_bmp_" + name; }
    std::string save(const char* name, const std::vector<uint8_t>& bytes) {
        const std::string p = path(name);
        std::FILE* f = std::fopen(p.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        written.push_back(p);
        return p;
    }
    void TearDown() override {
        for (const std::string& p : written)
            std::remove(p.c_str());
    }
    std::vector<std::string> written;
};

TEST_F(LoadBmpFile, NullPathAndMissingFileGiveNull) {
    EXPECT_EQ(LoadBMP(nullptr), nullptr);
    EXPECT_EQ(LoadBMP(path("does_not_exist.bmp").c_str()), nullptr);
    EXPECT_EQ(LoadBMP(::testing::TempDir().c_str()), nullptr) << "a directory is no bitmap";
}

// Odd widths, so that rows are padded in the file and in the record.
TEST_F(LoadBmpFile, ReadsOddWidthsTopDownAndPalettes) {
    struct Case {
        const char* name;
        Format format;
        Picture picture;
    };
    const Case cases[] = {
        {"odd_bottom_up.bmp", fmt(40, 24), bmpw::truecolor(3, 2, 11)},
        // Tall enough that a row written where it belongs would land on rows not yet read.
        {"odd_top_down.bmp", fmt(40, 24, bmpw::RGB, true), bmpw::truecolor(7, 5, 12)},
        {"pal8.bmp", fmt(40, 8), bmpw::indexed(5, 4, 256, 256, 13)},
        // Bottom-up 24 and 32 bits are converted inside the buffer the file was read into.
        {"odd_32.bmp", fmt(40, 32), bmpw::truecolor(5, 3, 14)},
        {"odd_32_bitfields.bmp", fmt(40, 32, bmpw::BITFIELDS, false, {0xFF000000, 0xFF0, 0xFF0000}),
         bmpw::truecolor(3, 4, 15)},
        {"one_pixel.bmp", fmt(12, 24), bmpw::truecolor(1, 1, 16)},
        // 22 bytes a row become 33: rows grow as they are decoded.
        {"odd_16.bmp", fmt(40, 16), bmpw::truecolor(11, 5, 17)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Record rec(LoadBMP(save(c.name, bmpw::write(c.format, c.picture)).c_str()));
        expectPicture(rec.get(), c.picture.w, c.picture.h,
                      [&](int x, int y) { return bmpw::expected(c.format, c.picture.at(x, y)); });
    }
}

// The record's first row is the bottom of the picture, whichever order the file stores.
TEST_F(LoadBmpFile, FirstRecordRowIsTheBottomRow) {
    Picture p = bmpw::truecolor(1, 2, 1);
    p.rgb[0] = {255, 0, 0};  // top
    p.rgb[1] = {0, 0, 255};  // bottom
    for (bool topDown : {false, true}) {
        const Record rec(LoadBMP(save("order.bmp", bmpw::write(fmt(40, 24, bmpw::RGB, topDown), p)).c_str()));
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->pixels[0], 0) << "top-down " << topDown;
        EXPECT_EQ(rec->pixels[2], 255) << "top-down " << topDown;
        EXPECT_EQ(rec->pixels[4], 255) << "top-down " << topDown;
    }
}

// LoadBMP reads 1 MiB at a time and converts uncompressed rows as they come in; anything else it
// decodes once the whole file is in. Files of a few pieces, with rows that straddle the pieces.
TEST_F(LoadBmpFile, FilesLargerThanAReadComeWhole) {
    struct Case {
        const char* name;
        Format format;
        Picture picture;
    };
    Format gap = fmt(40, 24);
    gap.gap = 1100000;  // the pixels start past the first piece
    const Case cases[] = {
        {"24_bottom_up.bmp", fmt(40, 24), bmpw::truecolor(1001, 400, 21)},
        {"24_top_down.bmp", fmt(40, 24, bmpw::RGB, true), bmpw::truecolor(1001, 400, 22)},
        {"32_alpha.bmp", fmt(124, 32, bmpw::BITFIELDS, false, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}),
         bmpw::truecolor(999, 300, 23)},
        {"8_palette.bmp", fmt(40, 8), bmpw::indexed(1003, 1100, 256, 256, 24)},
        {"16_565.bmp", fmt(40, 16, bmpw::BITFIELDS, false, {0xF800, 0x07E0, 0x001F}), bmpw::truecolor(701, 800, 25)},
        {"rle24.bmp", fmt(64, 24, bmpw::RLE24), bmpw::truecolor(700, 600, 26)},
        {"gap.bmp", gap, bmpw::truecolor(5, 3, 27)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = bmpw::write(c.format, c.picture);
        ASSERT_GT(file.size(), size_t(1) << 20);
        const Record rec(LoadBMP(save(c.name, file).c_str()));
        expectPicture(rec.get(), c.picture.w, c.picture.h,
                      [&](int x, int y) { return bmpw::expected(c.format, c.picture.at(x, y)); });
    }

    // Only the padding of the last row may be missing, here too.
    const Picture p = bmpw::truecolor(1001, 400, 28);  // rows of 3003 bytes and 1 of padding
    std::vector<uint8_t> file = bmpw::write(fmt(40, 24), p);
    file.pop_back();
    const Record rec(LoadBMP(save("no_last_padding.bmp", file).c_str()));
    expectPicture(rec.get(), p.w, p.h, [&](int x, int y) { return p.at(x, y); });
    file.pop_back();
    EXPECT_EQ(LoadBMP(save("last_row_short.bmp", file).c_str()), nullptr);
    file.resize(1100000);
    EXPECT_EQ(LoadBMP(save("cut_in_second_piece.bmp", file).c_str()), nullptr);
}

TEST_F(LoadBmpFile, TruncatedFileGivesNull) {
    std::vector<uint8_t> file = bmpw::write(fmt(40, 24), bmpw::truecolor(8, 8, 3));
    file.resize(file.size() - 1);
    EXPECT_EQ(LoadBMP(save("truncated.bmp", file).c_str()), nullptr);
    file.resize(30);
    EXPECT_EQ(LoadBMP(save("header_only.bmp", file).c_str()), nullptr);
    EXPECT_EQ(LoadBMP(save("empty.bmp", {}).c_str()), nullptr);
}

// The frame reads its bitmaps again whenever they may have changed, for as long as the program runs:
// a read that kept its file open, whatever the file held, would leave no bitmap readable after some
// thousand reads. With the limit lowered to 64 descriptors, a few hundred reads show it.
TEST_F(LoadBmpFile, EveryReadClosesItsFile) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no limit on open descriptors to lower";
#else
    std::vector<uint8_t> truncated = bmpw::write(fmt(40, 24), bmpw::truecolor(8, 8, 3));
    truncated.resize(truncated.size() - 1);
    const std::string good = save("good.bmp", bmpw::write(fmt(40, 24), bmpw::truecolor(3, 2, 5)));
    const std::vector<std::string> bad = {save("truncated.bmp", truncated), save("text.bmp", {'h', 'i', '\n'}),
                                          save("empty.bmp", {})};

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    int failed = -1;
    for (int read = 0; read < 300 && failed < 0; read++) {
        for (const std::string& file : bad)
            EXPECT_EQ(LoadBMP(file.c_str()), nullptr) << file;
        const Record rec(LoadBMP(good.c_str()));
        if (!rec)
            failed = read;
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(failed, -1) << "the good bitmap no longer loads after " << failed << " reads of each file";
#endif
}

}  // namespace

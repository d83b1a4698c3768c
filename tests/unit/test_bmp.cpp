// The bitmap decoder: every variant we write decodes to the picture it was written from, and
// malformed files give null or a well-formed record.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_bmp_writer.h"
#include "velk.h"

namespace {

using bmpw::Format;
using bmpw::Picture;
using bmpw::Rgb;

struct Freer {
    void operator()(ImageRecord* r) const {
        if (r) {
            std::free(r->pixels);
            std::free(r);
        }
    }
};
using Record = std::unique_ptr<ImageRecord, Freer>;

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

// 3 x 2 pixels: 9 bytes a row in the record, padded to 12; file rows padded the same way.
TEST_F(LoadBmpFile, ReadsOddWidthsTopDownAndPalettes) {
    struct Case {
        const char* name;
        Format format;
        Picture picture;
    };
    const Case cases[] = {
        {"odd_bottom_up.bmp", fmt(40, 24), bmpw::truecolor(3, 2, 11)},
        {"odd_top_down.bmp", fmt(40, 24, bmpw::RGB, true), bmpw::truecolor(7, 3, 12)},
        {"pal8.bmp", fmt(40, 8), bmpw::indexed(5, 4, 256, 256, 13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Record rec(LoadBMP(save(c.name, bmpw::write(c.format, c.picture)).c_str()));
        expectPicture(rec.get(), c.picture.w, c.picture.h,
                      [&](int x, int y) { return c.picture.at(x, y); });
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

TEST_F(LoadBmpFile, TruncatedFileGivesNull) {
    std::vector<uint8_t> file = bmpw::write(fmt(40, 24), bmpw::truecolor(8, 8, 3));
    file.resize(file.size() - 1);
    EXPECT_EQ(LoadBMP(save("truncated.bmp", file).c_str()), nullptr);
    file.resize(30);
    EXPECT_EQ(LoadBMP(save("header_only.bmp", file).c_str()), nullptr);
    EXPECT_EQ(LoadBMP(save("empty.bmp", {}).c_str()), nullptr);
}

}  // namespace

// The decoder over a public corpus of bitmaps in three groups: good files must give their picture,
// questionable ones their picture or null as listed below, bad ones null or a well-formed record.
// The corpus lies beside the project and is used where it lies.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_bmp_record.h"
#include "velk.h"

namespace {

namespace fs = std::filesystem;

// The corpus lies beside the project, in ../shared/bmpsuite; VELK_BMPSUITE points elsewhere.
fs::path corpusDir() {
    if (const char* dir = std::getenv("VELK_BMPSUITE"))
        return dir;
    return fs::path(VELK_SOURCE_DIR) / ".." / "shared" / "bmpsuite";
}
const fs::path kCorpus = corpusDir();

class BmpCorpus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory(kCorpus / "g") || !fs::exists(kCorpus / "pairs.tsv"))
            GTEST_SKIP() << "bitmap corpus not found at " << kCorpus.lexically_normal()
                         << " (set VELK_BMPSUITE to its directory); nothing to compare against";
        std::ifstream in(kCorpus / "pairs.tsv");
        std::string bmp, ppm;
        while (in >> bmp >> ppm)
            pictures[bmp] = ppm;
    }

    std::vector<std::string> filesIn(const char* group) const {
        std::set<std::string> names;  // sorted, so failures list in a stable order
        for (const auto& e : fs::directory_iterator(kCorpus / group))
            if (e.path().extension() == ".bmp")
                names.insert(std::string(group) + "/" + e.path().filename().string());
        return {names.begin(), names.end()};
    }

    static Record load(const std::string& rel) {
        return Record(LoadBMP((kCorpus / rel).string().c_str()));
    }

    // Compares with the expected picture (binary PPM, top row first). Channels stored with other
    // than 8 bits may be widened differently by one step; everything else must match exactly.
    void expectPicture(const std::string& rel, const ImageRecord* rec) const {
        ASSERT_NE(rec, nullptr) << rel << " should decode";
        const auto it = pictures.find(rel);
        ASSERT_NE(it, pictures.end()) << rel << " has no picture in pairs.tsv";
        std::ifstream in(kCorpus / it->second, std::ios::binary);
        std::string magic;
        int w = 0, h = 0, maxval = 0;
        in >> magic >> w >> h >> maxval;
        in.get();
        ASSERT_EQ(magic, "P6");
        ASSERT_EQ(maxval, 255);
        std::vector<unsigned char> want(size_t(w) * size_t(h) * 3);
        in.read(reinterpret_cast<char*>(want.data()), std::streamsize(want.size()));
        ASSERT_TRUE(in) << it->second << " is short";
        ASSERT_EQ(rec->width, w) << rel;
        ASSERT_EQ(rec->height, h) << rel;

        const std::string name = fs::path(rel).filename().string();
        const bool oddChannels = name.rfind("rgb16", 0) == 0 || name.rfind("rgba16", 0) == 0 ||
                                 name.rfind("rgb32-", 0) == 0 || name.rfind("rgba32-", 0) == 0;
        const int tolerance = oddChannels ? 1 : 0;
        const size_t stride = (size_t(w) * 3 + 3) / 4 * 4;
        int bad = 0;
        for (int y = 0; y < h; ++y) {
            const unsigned char* row = rec->pixels + size_t(h - 1 - y) * stride;
            for (int i = 0; i < w * 3; ++i) {
                const int got = row[i], exp = want[(size_t(y) * size_t(w)) * 3 + size_t(i)];
                if (std::abs(got - exp) > tolerance && ++bad <= 3)
                    ADD_FAILURE() << rel << ": pixel (" << i / 3 << ", " << y << " from the top) channel "
                                  << i % 3 << " is " << got << ", the picture has " << exp;
            }
        }
        EXPECT_EQ(bad, 0) << rel << " differs from " << it->second;
    }

    std::map<std::string, std::string> pictures;
};

// How many bytes the allocator holds at `p`: at least as many as were asked for, and under ASan
// exactly as many.
size_t allocatedBytes(void* p) {
#ifdef _WIN32
    return _msize(p);
#else
    return malloc_usable_size(p);
#endif
}

// A record is well-formed when it has the size the file's header states (height as a count of rows,
// whichever order they are stored in), within the decoder's limits, and its buffer holds every padded
// row of that size.
void expectWellFormed(const std::string& rel, const ImageRecord* rec) {
    if (!rec)
        return;
    ASSERT_GE(rec->width, 1) << rel;
    ASSERT_GE(rec->height, 1) << rel;
    ASSERT_LE(rec->width, 16384) << rel;
    ASSERT_LE(rec->height, 16384) << rel;
    std::ifstream in(kCorpus / rel, std::ios::binary);
    unsigned char h[26] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    ASSERT_TRUE(in) << rel << " gave a record but has no header";
    auto u16 = [&](int at) { return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8; };
    auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
    const bool core = u32(14) == 12;  // the oldest header has 16-bit sizes
    const int64_t width = core ? u16(18) : int32_t(u32(18));
    const int64_t height = core ? u16(20) : int32_t(u32(22));
    ASSERT_EQ(rec->width, width) << rel;
    ASSERT_EQ(rec->height, height < 0 ? -height : height) << rel;
    ASSERT_NE(rec->pixels, nullptr) << rel;
    const size_t bytes = (size_t(rec->width) * 3 + 3) / 4 * 4 * size_t(rec->height);
    EXPECT_GE(allocatedBytes(rec->pixels), bytes) << rel << ": the rows run past the buffer";
}

TEST_F(BmpCorpus, GoodFilesDecodeToTheirPictures) {
    for (const std::string& rel : filesIn("g"))
        expectPicture(rel, load(rel).get());
}

// What each questionable file gives, and why. A file added to the corpus fails here until it is
// listed.
struct Questionable {
    const char* file;
    bool decodes;
    const char* why;
};
const Questionable kQuestionable[] = {
    {"pal1huffmsb.bmp", false, "1-D Huffman compression, which no editor writes any more"},
    {"pal1p1.bmp", true, "a one-colour palette; the other index shows black"},
    {"pal2.bmp", false, "2 bits a pixel is not a depth the format defines for Windows"},
    {"pal2color.bmp", false, "2 bits a pixel, as above"},
    {"pal4rlecut.bmp", true, "RLE4 that ends the bitmap early; the rest shows palette entry 0"},
    {"pal4rletrns.bmp", true, "RLE4 with deltas; skipped pixels show palette entry 0"},
    {"pal8offs.bmp", true, "unused bytes between palette and pixels; the pixel offset is followed"},
    {"pal8os2-hs.bmp", true, "core header; a hot spot in the reserved fields and a wrong file size, both ignored"},
    {"pal8os2-sz.bmp", true, "core header with a wrong file size, which is ignored"},
    {"pal8os2sp.bmp", true, "core header with a palette shorter than 256, sized by the pixel offset"},
    {"pal8os2v2-16.bmp", true, "16-byte extended header"},
    {"pal8os2v2-40sz.bmp", true, "extended header of 40 bytes, read as the info header it matches"},
    {"pal8os2v2-sz.bmp", true, "64-byte extended header with a wrong file size, which is ignored"},
    {"pal8os2v2.bmp", true, "64-byte extended header"},
    {"pal8oversizepal.bmp", true, "300 colours declared for 8 bits; the first 256 are used"},
    {"pal8rlecut.bmp", true, "RLE8 that ends the bitmap early; the rest shows palette entry 0"},
    {"pal8rletrns.bmp", true, "RLE8 with deltas; skipped pixels show palette entry 0"},
    {"rgb16-231.bmp", true, "16 bits with 2-3-1 bit fields"},
    {"rgb16-3103.bmp", true, "16 bits with a 10-bit green field, narrowed to 8"},
    {"rgb16faketrns.bmp", true, "16 bits 555 with the unused top bit set, which is ignored"},
    {"rgb24jpeg.bmp", false, "a JPEG payload"},
    {"rgb24largepal.bmp", true, "a 300-entry palette in a 24-bit file, ignored"},
    {"rgb24lprof.bmp", true, "a linked colour profile, ignored"},
    {"rgb24png.bmp", false, "a PNG payload"},
    {"rgb24prof.bmp", true, "an embedded colour profile, ignored"},
    {"rgb24prof2.bmp", true, "an embedded colour profile, ignored; the corpus has no picture for it"},
    {"rgb24rle24.bmp", true, "24-bit RLE of the 64-byte extended header"},
    {"rgb32-111110.bmp", true, "32 bits with 11-11-10 bit fields"},
    {"rgb32-7187.bmp", true, "32 bits with 7-18-7 bit fields"},
    {"rgb32-xbgr.bmp", true, "32 bits with the colour in the top three bytes"},
    {"rgb32fakealpha.bmp", true, "32 bits with junk in the unused byte, which is ignored"},
    {"rgb32h52.bmp", true, "52-byte header carrying the masks"},
    {"rgba16-1924.bmp", true, "16 bits 1-9-2 with alpha, alpha dropped; no picture in the corpus"},
    {"rgba16-4444.bmp", true, "16 bits 4-4-4-4, alpha dropped; no picture in the corpus"},
    {"rgba16-5551.bmp", true, "16 bits 5-5-5-1, alpha dropped"},
    {"rgba32-1.bmp", true, "32 bits with alpha, alpha dropped"},
    {"rgba32-1010102.bmp", true, "32 bits 10-10-10-2, narrowed to 8, alpha dropped"},
    {"rgba32-2.bmp", true, "32 bits with alpha in another byte, alpha dropped"},
    {"rgba32-61754.bmp", true, "32 bits 6-17-5-4, alpha dropped; no picture in the corpus"},
    {"rgba32-81284.bmp", true, "32 bits 8-12-8-4, alpha dropped"},
    {"rgba32abf.bmp", true, "alpha bit fields after a 40-byte header; no picture in the corpus"},
    {"rgba32h56.bmp", true, "56-byte header carrying four masks, alpha dropped"},
    {"rgba64.bmp", false, "64 bits a pixel (16-bit channels in linear light)"},
};

TEST_F(BmpCorpus, QuestionableFilesDecodeOrGiveNullAsListed) {
    std::map<std::string, const Questionable*> listed;
    for (const Questionable& q : kQuestionable)
        listed[std::string("q/") + q.file] = &q;
    for (const std::string& rel : filesIn("q")) {
        const auto it = listed.find(rel);
        if (it == listed.end()) {
            ADD_FAILURE() << rel << " is not listed: decide whether it decodes and why";
            continue;
        }
        const Record rec = load(rel);
        if (!it->second->decodes) {
            EXPECT_EQ(rec, nullptr) << rel << " should give null: " << it->second->why;
        } else if (pictures.count(rel)) {
            expectPicture(rel, rec.get());
        } else {
            EXPECT_NE(rec, nullptr) << rel << ": " << it->second->why;
            expectWellFormed(rel, rec.get());
        }
    }
}

// Any bad file may give a well-formed record; these must not, since a record for them would be a
// made-up picture or a giant allocation.
const char* const kBadMustBeNull[] = {
    "badbitcount.bmp",    // 30000 bits a pixel
    "badheadersize.bmp",  // a header size no version has
    "badplanes.bmp",      // 30000 planes
    "badwidth.bmp",       // negative width
    "reallybig.bmp",      // 3000000 x 2000000 claimed in 24 KB
    "rgb16-880.bmp",      // no blue mask
    "rletopdown.bmp",     // RLE cannot be top-down
    "shortfile.bmp",      // shorter than its header promises
};

TEST_F(BmpCorpus, BadFilesGiveNullOrAWellFormedRecord) {
    const std::set<std::string> mustBeNull(std::begin(kBadMustBeNull), std::end(kBadMustBeNull));
    for (const std::string& rel : filesIn("b")) {
        const Record rec = load(rel);
        if (mustBeNull.count(fs::path(rel).filename().string())) {
            EXPECT_EQ(rec, nullptr) << rel;
        }
        expectWellFormed(rel, rec.get());
    }
}

}  // namespace

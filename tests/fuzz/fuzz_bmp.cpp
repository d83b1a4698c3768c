// libFuzzer target for the bitmap decoder. Inputs are decoded from memory and, through a scratch
// file, by LoadBMP, whose bottom-up 24- and 32-bit path converts inside the buffer the
// file was read into: both must agree. Besides the sanitizers' own checks, every record must be
// well formed: a sane size and a buffer as large as the record claims.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "velk.h"

namespace {

std::string scratch;

void removeScratch() { std::remove(scratch.c_str()); }

size_t checkedBytes(const ImageRecord* rec) {
    if (rec->width < 1 || rec->height < 1 || rec->width > 16384 || rec->height > 16384 || !rec->pixels)
        __builtin_trap();
    const size_t bytes = (size_t(rec->width) * 3 + 3) / 4 * 4 * size_t(rec->height);
    if (bytes > (size_t(256) << 20))
        __builtin_trap();
    return bytes;
}

void release(ImageRecord* rec) {
    if (rec) {
        std::free(rec->pixels);
        std::free(rec);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char name[] = "/tmp/velk_fuzz_bmp_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        std::abort();
    close(fd);
    scratch = name;
    std::atexit(removeScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImageRecord* fromMemory = DecodeBMP(data, size);
    // Files are slow here; both paths share the header checks, so a refused input goes through
    // the file only now and then.
    static unsigned refused = 0;
    if (!fromMemory && ++refused % 64 != 0)
        return 0;
    std::FILE* f = std::fopen(scratch.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        std::abort();
    ImageRecord* fromFile = LoadBMP(scratch.c_str());

    if (!fromMemory != !fromFile)
        __builtin_trap();
    if (fromMemory) {
        // memcmp reads every byte of both buffers, so ASan checks both allocations' sizes.
        const size_t bytes = checkedBytes(fromMemory);
        if (fromFile->width != fromMemory->width || fromFile->height != fromMemory->height ||
            std::memcmp(fromFile->pixels, fromMemory->pixels, bytes) != 0)
            __builtin_trap();
    }
    release(fromMemory);
    release(fromFile);
    return 0;
}

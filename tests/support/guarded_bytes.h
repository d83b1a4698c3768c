#pragma once
// Bytes that end where memory the process may not touch begins: an inaccessible page on Linux and
// Windows, the end of the memory itself in WebAssembly. Code that reads or writes past their end
// stops the test program there in any build, sanitizers or not, instead of going on unseen; the
// program then says what the test was doing (GuardedBytes::doing) and which end it went past.

#include <cstddef>

class GuardedBytes {
public:
    // `name` ("row", say) is kept, not copied. In WebAssembly only one block can end the memory:
    // make one at a time.
    GuardedBytes(const char* name, size_t size);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    // The last `n` (at most `size`) bytes before the guard. Ask again after anything that may
    // allocate: WebAssembly's heap grows at the end of the memory, and the block then moves there.
    unsigned char* last(size_t n);

    // What the test is doing, said if it stops at a guard; null or "" once it is done with it.
    static void doing(const char* what);

private:
    const char* name_;
    size_t size_;
    unsigned char* guard_ = nullptr;  // the first byte that may not be touched
};

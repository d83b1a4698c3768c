#include "guarded_bytes.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Read by the handler of a fault, which may not allocate: fixed arrays.
char doingNow[512];

#ifndef __EMSCRIPTEN__
struct Guard {
    const unsigned char* at;
    size_t size;
    const char* name;
};
Guard guards[4];

void enlist(const unsigned char* at, size_t size, const char* name) {
    for (Guard& g : guards)
        if (!g.at) {
            g = {at, size, name};
            return;
        }
    std::fprintf(stderr, "velk-test: more than %zu blocks of guarded bytes at once\n", sizeof guards / sizeof guards[0]);
    std::abort();
}

void dropOut(const unsigned char* at) {
    for (Guard& g : guards)
        if (g.at == at)
            g = {};
}

// The line that says what went past which end, for an access at `at`; false if no guard holds it.
bool describe(const void* at, const char* how, char* line, size_t size) {
    const auto* byte = static_cast<const unsigned char*>(at);
    for (const Guard& g : guards)
        if (g.at && byte >= g.at && byte < g.at + g.size) {
            std::snprintf(line, size, "velk-test: %s byte %zu past the end of the %s, while testing %s\n", how,
                          size_t(byte - g.at) + 1, g.name, doingNow[0] ? doingNow : "(nothing said)");
            return true;
        }
    return false;
}
#endif

}  // namespace

void GuardedBytes::doing(const char* what) { std::snprintf(doingNow, sizeof doingNow, "%s", what ? what : ""); }

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

LONG CALLBACK onFault(EXCEPTION_POINTERS* fault) {
    const EXCEPTION_RECORD& r = *fault->ExceptionRecord;
    if (r.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || r.NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    const char* how = r.ExceptionInformation[0] == 0 ? "read" : r.ExceptionInformation[0] == 1 ? "wrote" : "touched";
    char line[1024];
    if (!describe(reinterpret_cast<const void*>(r.ExceptionInformation[1]), how, line, sizeof line))
        return EXCEPTION_CONTINUE_SEARCH;
    std::fflush(stdout);
    std::fputs(line, stderr);
    std::fflush(stderr);
    ExitProcess(1);
}

size_t pageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

size_t pages(size_t bytes) { return (bytes + pageSize() - 1) / pageSize() * pageSize(); }

}  // namespace

GuardedBytes::GuardedBytes(const char* name, size_t size) : name_(name), size_(size) {
    static const bool handling = AddVectoredExceptionHandler(1, onFault) != nullptr;
    const size_t page = pageSize();
    auto* bytes = static_cast<unsigned char*>(VirtualAlloc(nullptr, pages(size) + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD before;
    if (!handling || !bytes || !VirtualProtect(bytes + pages(size), page, PAGE_NOACCESS, &before)) {
        std::fprintf(stderr, "velk-test: cannot make a guard page (error %lu)\n", GetLastError());
        std::abort();
    }
    guard_ = bytes + pages(size);
    enlist(guard_, page, name_);
}

GuardedBytes::~GuardedBytes() {
    dropOut(guard_);
    VirtualFree(guard_ - pages(size_), 0, MEM_RELEASE);
}

unsigned char* GuardedBytes::last(size_t n) { return guard_ - (n < size_ ? n : size_); }

#elif defined(__EMSCRIPTEN__)
#include <emscripten.h>
#include <unistd.h>

// WebAssembly has no pages to protect, but an access past the end of its memory traps: the block is
// the memory's last bytes, taken from the top of the heap.
namespace {

const char* endingTheMemory = "";  // the name of the block that does

// A trap (or an abort) comes to the runtime's quit_ as a RuntimeError, which the runtime would throw
// on to node, which prints the line of the script it comes from: all of it, as the script is one
// line. Its stack and what the test was doing say more.
EM_JS(void, sayWhatWasDoneOnATrap, (const char* doing, const char** name), {
    const quit = quit_;
    quit_ = function(status, error) {
        if (!(error instanceof WebAssembly.RuntimeError))
            return quit(status, error);
        console.error(error.stack);
        if (HEAPU8[doing])
            console.error('velk-test: stopped by the trap above (an access past the end of the memory, where the ' +
                          UTF8ToString(HEAPU32[name >> 2]) + ' ends), while testing ' + UTF8ToString(doing));
        process.exit(1);
    };
});

}  // namespace

GuardedBytes::GuardedBytes(const char* name, size_t size) : name_(name), size_(size) {
    static const bool hooked = (sayWhatWasDoneOnATrap(doingNow, &endingTheMemory), true);
    (void)hooked;
}

GuardedBytes::~GuardedBytes() {}

unsigned char* GuardedBytes::last(size_t n) {
    const auto memoryEnd = [] { return uintptr_t(__builtin_wasm_memory_size(0)) * 65536; };
    if (uintptr_t(guard_) != memoryEnd()) {
        // Grown past (or not yet taken): the heap's top up to the memory's end becomes ours.
        uintptr_t top = uintptr_t(sbrk(0));
        while (memoryEnd() - top < size_) {
            if (sbrk(intptr_t(size_)) == reinterpret_cast<void*>(-1)) {
                std::fprintf(stderr, "velk-test: the memory cannot grow by %zu bytes\n", size_);
                std::abort();
            }
            top = uintptr_t(sbrk(0));
        }
        const uintptr_t end = memoryEnd();
        sbrk(intptr_t(end - top));
        guard_ = reinterpret_cast<unsigned char*>(end);
        endingTheMemory = name_;
    }
    return guard_ - (n < size_ ? n : size_);
}

#else
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct sigaction before;

size_t pageSize() { return size_t(sysconf(_SC_PAGESIZE)); }
size_t pages(size_t bytes) { return (bytes + pageSize() - 1) / pageSize() * pageSize(); }

void onFault(int signal, siginfo_t* info, void* context) {
    const char* how = "touched";
#if defined(__linux__) && defined(__x86_64__)
    how = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2 ? "wrote" : "read";
#else
    (void)context;
#endif
    char line[1024];
    if (describe(info->si_addr, how, line, sizeof line)) {
        std::fflush(stdout);
        (void)!write(2, line, std::strlen(line));
        _exit(1);
    }
    // Not ours: the access is tried again on return, for whoever handled it before (a sanitizer).
    sigaction(signal, &before, nullptr);
}

}  // namespace

GuardedBytes::GuardedBytes(const char* name, size_t size) : name_(name), size_(size) {
    static const bool handling = [] {
        struct sigaction action = {};
        action.sa_sigaction = onFault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGSEGV, &action, &before) == 0;
    }();
    const size_t page = pageSize();
    void* bytes = mmap(nullptr, pages(size) + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (!handling || bytes == MAP_FAILED || mprotect(static_cast<unsigned char*>(bytes) + pages(size), page, PROT_NONE) != 0) {
        std::perror("velk-test: cannot make a guard page");
        std::abort();
    }
    guard_ = static_cast<unsigned char*>(bytes) + pages(size);
    enlist(guard_, page, name_);
}

GuardedBytes::~GuardedBytes() {
    dropOut(guard_);
    munmap(guard_ - pages(size_), pages(size_) + pageSize());
}

unsigned char* GuardedBytes::last(size_t n) { return guard_ - (n < size_ ? n : size_); }
#endif

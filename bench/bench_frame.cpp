// Whole frames through display() at the start view, and the part of them that goes to the bitmaps.
#include <GL/freeglut.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "bench_fixture.h"
#include "velk.h"

namespace {

void enter(const std::string& dir) {
    if (chdir(dir.c_str()) != 0)
        std::abort();
}

// glFinish: the software renderer rasterises on threads of its own, and a frame is not done before
// they are.
void frame() {
    display();
    glFinish();
}

using Dir = std::string BenchDirs::*;

// `touched`: the three files get new times before every frame, so each frame reads and uploads all
// three, as every frame did before the loader compared files.
void BM_Display(benchmark::State& state, Dir dir, bool touched) {
    enter(benchDirs().*dir);
    frame();
    for (auto _ : state) {
        if (touched)
            touchBitmaps();
        frame();
    }
}
BENCHMARK_CAPTURE(BM_Display, small_unchanged, &BenchDirs::small, false)
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Display, small_touched, &BenchDirs::smallTouched, true)
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Display, large_unchanged, &BenchDirs::large, false)
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Display, large_touched, &BenchDirs::largeTouched, true)
    ->UseRealTime()->Unit(benchmark::kMillisecond);

// Resizes the window to side x side, as a person would, and waits until GLUT's default reshape has
// made the viewport follow it.
void resizeWindow(int side) {
    glutReshapeWindow(side, side);
    GLint viewport[4] = {0, 0, 0, 0};
    // The resize goes to the X server and comes back as an event.
    for (int i = 0; i < 2500 && (viewport[2] != side || viewport[3] != side); i++) {
        glutMainLoopEvent();
        glGetIntegerv(GL_VIEWPORT, viewport);
        if (viewport[2] != side || viewport[3] != side)
            usleep(2000);
    }
    if (viewport[2] != side || viewport[3] != side)
        std::abort();
    // Mesa's software rasteriser takes up the window's new size at the next swap.
    frame();
}

void noRepaint() {}

// The start view's frame in a square window of `side` pixels, as the web page draws it with that
// many: the figure its redraws are held against. On a screen smaller than the window, the part of
// each swap that falls off the screen is still sent to the X server.
void BM_DisplayInWindow(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    enter(benchDirs().small);
    // The resize brings the window a repaint to do; the frames here are drawn by hand.
    glutDisplayFunc(noRepaint);
    resizeWindow(side);
    frame();
    for (auto _ : state)
        frame();
    resizeWindow(winWidth);
}
BENCHMARK(BM_DisplayInWindow)->Arg(800)->Arg(1122)->Arg(1282)->Arg(1600)
    ->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LoadGLTextures(benchmark::State& state, Dir dir) {
    enter(benchDirs().*dir);
    frame();
    for (auto _ : state)
        LoadGLTextures();
}
BENCHMARK_CAPTURE(BM_LoadGLTextures, small_unchanged, &BenchDirs::small)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadGLTextures, large_unchanged, &BenchDirs::large)
    ->Unit(benchmark::kMicrosecond);

// LoadGLTextures timed on its own just before each frame, which calls it once more: its time over
// the frame's is the share of a frame that goes to the bitmaps (the goal is at most 5 %).
void BM_TextureShareOfFrame(benchmark::State& state, Dir dir) {
    using Clock = std::chrono::steady_clock;
    enter(benchDirs().*dir);
    frame();
    double load = 0, whole = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        LoadGLTextures();
        const auto t1 = Clock::now();
        frame();
        const auto t2 = Clock::now();
        load += std::chrono::duration<double>(t1 - t0).count();
        whole += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["LoadGLTextures_us"] = 1e6 * load / n;
    state.counters["frame_ms"] = 1e3 * whole / n;
    state.counters["share_pct"] = 100 * load / whole;
}
BENCHMARK_CAPTURE(BM_TextureShareOfFrame, large_unchanged, &BenchDirs::large)
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextureShareOfFrame, small_unchanged, &BenchDirs::small)
    ->UseRealTime()->Unit(benchmark::kMillisecond);

// Resident memory and heap in use after a warm-up and after 10,000 more frames, each of which
// reads, decodes, uploads and frees all three bitmaps: any leak on that path would show here.
void BM_MemoryOver10000Frames(benchmark::State& state) {
    enter(benchDirs().smallTouched);
    for (int i = 0; i < 100; i++) {
        touchBitmaps();
        frame();
    }
    const long rssBefore = residentKiB();
    const size_t heapBefore = mallinfo2().uordblks;
    for (auto _ : state)
        for (int i = 0; i < 10000; i++) {
            touchBitmaps();
            frame();
        }
    const long rssAfter = residentKiB();
    const size_t heapAfter = mallinfo2().uordblks;
    state.counters["rss_before_KiB"] = double(rssBefore);
    state.counters["rss_after_KiB"] = double(rssAfter);
    state.counters["rss_growth_KiB"] = double(rssAfter - rssBefore);
    state.counters["heap_growth_B"] = double(heapAfter) - double(heapBefore);
}
BENCHMARK(BM_MemoryOver10000Frames)
    ->Name("MemoryOver10000Frames/small_touched")
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

"""The web version's speed in headless Chromium on lavapipe, beside the Linux program's on llvmpipe,
measured in one run: the time from navigation to the first frame, the time of a redraw, and the
size of the files the page loads.

usage: web_bench.py SITE_DIR VELK_BENCH [LOADS [REDRAWS]]

A redraw is timed in the page: every animation-frame callback is wrapped, and one in which the
program drew a frame is timed from its start to the end of a one-pixel gl.readPixels after it, which
waits for the frame to be drawn: the time holds the program's JavaScript, the WebGL calls and the
rasterising; the part before the read-back is given too (the program's JavaScript and its WebGL
calls, which Chromium hands to its GPU process to draw). The Linux figure is the frame
benchmark BM_Display/small_unchanged of VELK_BENCH (display() and glFinish, the committed bitmaps,
the same start view), run here right after.
"""

import json
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import velk_web  # noqa: E402

_TIMING = """
(() => {
    const raf = window.requestAnimationFrame.bind(window);
    const bench = window.velkBench = {firstFrame: null, redraws: []};
    window.requestAnimationFrame = callback => raf(time => {
        const frames = () => (window.velk ? window.velk.frames : 0);
        const before = frames(), start = performance.now();
        callback(time);
        if (frames() === before)
            return;
        const issued = performance.now();
        // Reading a pixel back waits for the GPU process to have drawn everything before it;
        // Chromium's finish() need not.
        const gl = document.getElementById('canvas').getContext('webgl');
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
        const end = performance.now();
        if (bench.firstFrame === null)
            bench.firstFrame = end;  // from the start of the navigation
        else
            bench.redraws.push([end - start, issued - start]);
    });
})();
"""


def site_size(root):
    files = []
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.relpath(path, root) != "velk-web.zip":
                files.append((os.path.getsize(path), os.path.relpath(path, root)))
    return sorted(files, reverse=True)


def linux_redraw(program):
    out = subprocess.run([program, "--benchmark_filter=^BM_Display/small_unchanged/", "--benchmark_repetitions=5",
                          "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
                         check=True, stdout=subprocess.PIPE, preexec_fn=velk_web._die_with_parent).stdout
    results = json.loads(out)
    for b in results["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
            return b["real_time"] * scale, results["context"]
    raise RuntimeError("no median in the benchmark's output")


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    root, program = sys.argv[1], sys.argv[2]
    loads = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    redraws = int(sys.argv[4]) if len(sys.argv) > 4 else 100
    os.environ["VELK_WEB_DIR"] = root
    site = velk_web.Site(velk_web.site_dir())
    browser = velk_web.Browser()
    browser.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": _TIMING})
    page = velk_web.Page(browser, site)
    renderer = None

    first_frames, frames = [], []
    for _ in range(loads):
        page.load()
        first_frames.append(page.js("return window.velkBench.firstFrame"))
        renderer = renderer or page.js(
            "const gl = document.getElementById('canvas').getContext('webgl');"
            "const info = gl.getExtension('WEBGL_debug_renderer_info');"
            "return info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);")
    # Forced redraws: an arrow key each, there and back, so the view stays the start view.
    for i in range(redraws):
        page.key("Up" if i % 2 == 0 else "Down")
    frames = page.js("return window.velkBench.redraws")
    version = browser.driver.capabilities.get("browserVersion", "?")
    if browser.read_console():
        print("velk-web: the console said: %s" % browser.console, file=sys.stderr)
    browser.close()
    site.close()

    linux_ms, _ = linux_redraw(program)
    whole = [w for w, _ in frames]
    issued = [i for _, i in frames]
    web_ms = statistics.median(whole)
    files = site_size(root)
    total = sum(size for size, _ in files)
    zip_path = os.path.join(root, "velk-web.zip")

    print("velk-web: Chromium %s, WebGL on %s" % (version, renderer))
    print("velk-web: load average %s" % open("/proc/loadavg").read().split()[:3])
    print("| Figure | Web (Chromium, lavapipe) | Linux (llvmpipe) |")
    print("|---|---|---|")
    print("| navigation to first frame, median of %d loads | %.0f ms (%s) | |" % (
        loads, statistics.median(first_frames), ", ".join("%.0f" % t for t in first_frames)))
    print("| redraw, drawn (median of %d) | %.2f ms (mean %.2f, min %.2f, max %.2f) | %.2f ms (median of 5 runs) |" % (
        len(whole), web_ms, statistics.mean(whole), min(whole), max(whole), linux_ms))
    print("| of which the program's JavaScript and WebGL calls | %.2f ms (mean %.2f) | |" % (
        statistics.median(issued), statistics.mean(issued)))
    print("velk-web: a redraw in the browser takes %.2f x the Linux program's (goal: at most 2)" % (web_ms / linux_ms))
    print("velk-web: the page loads %d files, %d bytes (%.2f MB; goal: at most 2 MB); velk-web.zip %s bytes" % (
        len(files), total, total / 1e6, os.path.getsize(zip_path) if os.path.exists(zip_path) else "(none)"))
    for size, name in files:
        print("velk-web:   %9d  %s" % (size, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())

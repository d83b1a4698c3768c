"""The web version's speed in headless Chromium on lavapipe, beside the Linux program's on llvmpipe,
measured in one run: the time from navigation to the first frame, the time of a redraw, and the
size of the files the page loads.

usage: web_bench.py SITE_DIR VELK_BENCH [ROUNDS [REDRAWS]]

A redraw is timed in the page: every animation-frame callback is wrapped, and one in which the
program drew a frame is timed from its start to the end of a one-pixel gl.readPixels after it, which
waits for the frame to be drawn: the time holds the program's JavaScript, the WebGL calls and the
rasterising; the part before the read-back is given too (the program's JavaScript and its WebGL
calls, which Chromium hands to its GPU process to draw). The Linux figure is the frame
benchmark BM_Display/small_unchanged of VELK_BENCH (display() and glFinish, the committed bitmaps,
the same start view), run right after the browser's redraws in each round; the Linux program's first frame is timed from
starting it (among the committed bitmaps, on the X server in DISPLAY) to its window showing the sky.
"""

import ctypes
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
# Imported, velk_web would leave its bytecode in tests/web/__pycache__, a folder in the checkout
# that git would see (and a release then calls the checkout changed).
sys.dont_write_bytecode = True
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


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_uint8))]


def linux_first_frame(velk, assets):
    """Milliseconds from starting velk (among the committed bitmaps) to its first frame on the
    screen: the window titled "Velk Final" showing the sky's colour at the top."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.POINTER(ctypes.c_ulong)] * 2 + [
        ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
    x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 2 + [
        ctypes.c_ulong, ctypes.c_int]
    x.XGetImage.restype = ctypes.POINTER(_XImage)
    x.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
    handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
    x.XSetErrorHandler(handler)  # a window may go between listing and reading it
    display = x.XOpenDisplay(None)
    if not display:
        raise RuntimeError("no X display")

    def sky_shown():
        root, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x.XQueryTree(display, x.XDefaultRootWindow(display), ctypes.byref(root), ctypes.byref(parent),
                            ctypes.byref(children), ctypes.byref(count)):
            return False
        windows = [children[i] for i in range(count.value)]
        x.XFree(children)
        for window in windows:
            name = ctypes.c_char_p()
            if not x.XFetchName(display, window, ctypes.byref(name)) or not name.value:
                continue
            titled = name.value == b"Velk Final"
            x.XFree(name)
            if not titled:
                continue
            image = x.XGetImage(display, window, 400, 10, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
            if not image:
                return False
            b, g, r = image.contents.data[0], image.contents.data[1], image.contents.data[2]
            x.XDestroyImage(image)
            return abs(r - 51) <= 3 and abs(g - 128) <= 3 and abs(b - 255) <= 3
        return False

    folder = tempfile.mkdtemp(prefix="velk-bench-")
    velk_web.at_exit(lambda: shutil.rmtree(folder, ignore_errors=True))
    for name in ("grass.bmp", "Wall.bmp", "car.bmp"):
        shutil.copy(os.path.join(assets, name), folder)
    start = time.monotonic()
    child = subprocess.Popen([velk], cwd=folder, preexec_fn=velk_web._die_with_parent)
    velk_web.at_exit(lambda: child.poll() is None and child.kill())
    try:
        while not sky_shown():
            if child.poll() is not None or time.monotonic() - start > 60:
                raise RuntimeError("velk showed no frame")
            time.sleep(0.002)
        return 1000 * (time.monotonic() - start)
    finally:
        child.kill()
        child.wait()


def linux_redraw(program):
    """One run of the Linux frame benchmark: milliseconds a frame."""
    out = subprocess.run([program, "--benchmark_filter=^BM_Display/small_unchanged/", "--benchmark_format=json"],
                         check=True, stdout=subprocess.PIPE, preexec_fn=velk_web._die_with_parent).stdout
    for b in json.loads(out)["benchmarks"]:
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        return b["real_time"] * scale
    raise RuntimeError("the frame benchmark gave no figure")


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    root, program = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    redraws = int(sys.argv[4]) if len(sys.argv) > 4 else 40
    os.environ["VELK_WEB_DIR"] = root
    velk = os.path.abspath(os.path.join(os.path.dirname(program), "..", "src", "velk"))
    assets = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")
    site = velk_web.Site(velk_web.site_dir())
    browser = velk_web.Chromium()
    browser.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": _TIMING})
    version = browser.version
    page = velk_web.Page(browser, site)

    # The machine is shared: each round measures both programs, one right after the other, so that
    # a round's ratio compares them under the same load.
    web_starts, linux_starts, web_frames, web_issued, linux_frames, ratios = [], [], [], [], [], []
    for _ in range(rounds):
        page.load()
        web_starts.append(page.js("return window.velkBench.firstFrame"))
        # Forced redraws: an arrow key each, there and back, so the view stays the start view.
        for i in range(redraws):
            page.key("Up" if i % 2 == 0 else "Down")
        drawn = page.js("return window.velkBench.redraws")
        web_frames += [whole for whole, _ in drawn]
        web_issued += [issued for _, issued in drawn]
        linux_starts.append(linux_first_frame(velk, assets))
        linux_frames.append(linux_redraw(program))
        ratios.append(statistics.median(whole for whole, _ in drawn) / linux_frames[-1])
    renderer = page.js("const gl = document.getElementById('canvas').getContext('webgl');"
                       "const info = gl.getExtension('WEBGL_debug_renderer_info');"
                       "return info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);")
    errors = page.console_errors()
    if errors:
        print("velk-web: the console said: %s" % errors, file=sys.stderr)
    browser.close()
    site.close()

    files = site_size(root)
    total = sum(size for size, _ in files)
    zip_path = os.path.join(root, "velk-web.zip")

    def listed(values, form="%.0f"):
        return ", ".join(form % v for v in values)

    print("velk-web: Chromium %s, WebGL on %s; %d rounds, load average now %s" % (
        version, renderer, rounds, " ".join(open("/proc/loadavg").read().split()[:3])))
    print("| Figure | Web (Chromium, lavapipe) | Linux (llvmpipe) |")
    print("|---|---|---|")
    print("| start to first frame (median; each round) | %.0f ms (%s), from navigation | %.0f ms (%s), from starting velk |" % (
        statistics.median(web_starts), listed(web_starts), statistics.median(linux_starts), listed(linux_starts)))
    print("| redraw, drawn (median) | %.2f ms (%d redraws; mean %.2f, min %.2f, max %.2f) | %.2f ms (%s) |" % (
        statistics.median(web_frames), len(web_frames), statistics.mean(web_frames), min(web_frames), max(web_frames),
        statistics.median(linux_frames), listed(linux_frames, "%.2f")))
    print("| of which the program's JavaScript and WebGL calls | %.2f ms (mean %.2f) | |" % (
        statistics.median(web_issued), statistics.mean(web_issued)))
    print("velk-web: a redraw in the browser takes %.2f x the Linux program's, median of the rounds (%s; goal: at most 2)" % (
        statistics.median(ratios), listed(ratios, "%.2f")))
    print("velk-web: the page loads %d files, %d bytes (%.2f MB; goal: at most 2 MB); velk-web.zip %s bytes" % (
        len(files), total, total / 1e6, os.path.getsize(zip_path) if os.path.exists(zip_path) else "(none)"))
    for size, name in files:
        print("velk-web:   %9d  %s" % (size, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""The web version's speed in each browser engine the tests drive (Chromium, Firefox, WebKit: see
velk_web.py; VELK_WEB_ENGINES narrows them), beside the Linux program's on llvmpipe, measured in one
run: the time from navigation to the first frame, at a first visit and as the installed app, phase
by phase (FIRST_FRAME_PHASES), the time of a redraw, how fast frames follow each
other when every animation frame draws one, what the tests' kept frames cost, the page's WebGL calls
a redraw, and the size of the files the page loads.

usage: web_bench.py SITE_DIR VELK_BENCH [ROUNDS [REDRAWS [VISITS]]]   (0 leaves a part out)

A redraw is timed in the page: every animation-frame callback is wrapped, and one in which the
program drew a frame is timed from its start to the end of a one-pixel gl.readPixels after it, which
waits for the frame to be drawn: the time holds the program's JavaScript, the WebGL calls and the
rasterising. The part before the read-back is given too: the page's own JavaScript and WebGL calls
(Chromium hands the calls to its GPU process; in Firefox and WebKit a call may wait for drawing).
The Linux figure is the frame benchmark BM_Display/small_unchanged of VELK_BENCH (display() and
glFinish, the committed bitmaps, the same start view), run right after the browser's redraws in each
round; the Linux program's first frame is timed from starting it (among the committed bitmaps, on
the X server in DISPLAY) to its window showing the sky.

The redraw is also timed with the picture drawn at 800, 1122 (a 3x phone's: 390 x 844, a picture of
374 CSS pixels), 1282 (a 2x laptop's: 1366 x 768, 641) and 1600 pixels a side (?pixels=screen, at a
scale of 1, in a viewport where the picture is that many CSS pixels), each against the Linux
program's frame in a window of that size (BM_DisplayInWindow), in the same rounds.

Beside the redraw: a frame that only clears the picture, read back the same way, which is the least
a frame costs in the engine; and frames drawn back to back, one an animation frame, for a second
(the interval between them includes the browser's putting each frame on the page, which the redraw
does not).

The page lets a frame go once it is shown; the tests keep it (velk_web.KEEP_FRAMES_SCRIPT) to read it
back, which costs the browser a copy of each frame. Each round measures the page both ways.

The page is served cross-origin isolated here, which gives its clock a finer grain (Firefox and
WebKit round it to a millisecond otherwise) and changes nothing else the page does.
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
    const bench = window.velkBench = {firstFrame: null, redraws: [], stamps: null, left: 0};
    const frames = () => (window.velk ? window.velk.frames : 0);
    const gl = () => document.getElementById('canvas').getContext('webgl');
    // The first frame, from the start of the navigation, wherever the program draws it (main
    // draws it at once).
    let module;
    Object.defineProperty(window, 'Module', {configurable: true, get: () => module, set: value => {
        if (!module) {
            const drawn = value.velkFrameDrawn;
            value.velkFrameDrawn = function () {
                if (bench.firstFrame === null) {
                    gl().readPixels(0, 0, 1, 1, gl().RGBA, gl().UNSIGNED_BYTE, new Uint8Array(4));
                    bench.firstFrame = performance.now();
                }
                return drawn.apply(this, arguments);
            };
        }
        module = value;
    }});
    window.requestAnimationFrame = callback => raf(time => {
        const before = frames(), start = performance.now();
        callback(time);
        if (frames() === before || before === 0)
            return;
        if (bench.left > 0) {
            // Back to back: the next frame asked for at once, nothing read back.
            bench.stamps.push(start);
            if (--bench.left > 0)
                window.Module._velk_web_redisplay();
            return;
        }
        const issued = performance.now();
        // Reading a pixel back waits for everything before it to be drawn (Chromium's finish()
        // need not). Within this task the frame is still there, kept or not.
        gl().readPixels(0, 0, 1, 1, gl().RGBA, gl().UNSIGNED_BYTE, new Uint8Array(4));
        bench.redraws.push([performance.now() - start, issued - start]);
    });
    // The least a frame costs in this engine: a clear of the program's picture, read back as
    // above, a frame's time apart.
    bench.clearOnly = count => new Promise(done => {
        const gl = document.getElementById('canvas').getContext('webgl');
        const times = [];
        const step = () => setTimeout(() => raf(() => {
            const start = performance.now();
            gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
            gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
            times.push(performance.now() - start);
            if (times.length < count)
                step();
            else
                done(times);
        }), 30);
        step();
    });
    bench.backToBack = count => new Promise(done => {
        bench.stamps = [];
        bench.left = count;
        const wait = () => (bench.left > 0 ? setTimeout(wait, 50) : done(bench.stamps));
        window.Module._velk_web_redisplay();
        wait();
    });
})();
"""

# Every WebGL call the page makes, counted by name, and the bytes it uploads into buffers and
# textures (the read-backs above are the benchmark's, not the page's).
_COUNTING = """
(() => {
    const counts = window.velkCalls = {calls: {}, bytes: 0};
    const proto = WebGLRenderingContext.prototype;
    for (const name of Object.getOwnPropertyNames(proto)) {
        const d = Object.getOwnPropertyDescriptor(proto, name);
        if (!d || typeof d.value !== 'function' || name === 'constructor' || name === 'readPixels')
            continue;
        const call = d.value, uploads = /^(buffer|tex)(Sub)?(Data|Image2D)$/.test(name);
        proto[name] = function () {
            counts.calls[name] = (counts.calls[name] || 0) + 1;
            if (uploads)
                for (const a of arguments)
                    if (a && typeof a.byteLength === 'number')
                        counts.bytes += a.byteLength;
            return call.apply(this, arguments);
        };
    }
})();
"""

# The first frame's way, stamped from the page's first script, on the page's clock (0 at the start
# of the navigation): the page's modules run (they hand the program its Module), velk.js run (its
# element loaded), the program's module instantiated, main called (the runtime initialised: the
# module and the bitmaps in), the WebGL context created within main, the first display() begun,
# main returned, and the first frame drawn (read back, as above; a page that draws it at the
# animation frame after main has main returned first). And every WebGL extension the page enables.
_FIRST_FRAME = """
(() => {
    const stamps = window.velkStamps = {extensions: []};
    const now = () => performance.now();
    const wrap = (object, name, before, after) => {
        const call = object[name];
        object[name] = function () {
            if (before) before();
            const result = call.apply(this, arguments);
            if (after) after();
            return result;
        };
    };
    let module;
    Object.defineProperty(window, 'Module', {configurable: true, get: () => module, set: value => {
        if (!module) {
            stamps.modules = now();
            const instantiate = value.instantiateWasm;
            if (instantiate)
                value.instantiateWasm = (imports, receive) => instantiate(imports, instance => {
                    stamps.instantiated = now();
                    receive(instance);
                });
            wrap(value, 'onRuntimeInitialized', () => { stamps.main = now(); });
            wrap(value, 'postRun', () => { stamps.mainDone = now(); });
            if (value.velkFrameStarted)
                wrap(value, 'velkFrameStarted', () => {
                    if (stamps.frame === undefined) stamps.frame = now();
                });
            wrap(value, 'velkFrameDrawn', () => {
                if (stamps.drawn !== undefined) return;
                const gl = document.getElementById('canvas').getContext('webgl');
                gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
                stamps.drawn = now();
            });
        }
        module = value;
    }});
    document.addEventListener('load', event => {
        if (event.target.tagName === 'SCRIPT' && /velk\\.js/.test(event.target.src))
            stamps.program = now();
    }, true);
    wrap(HTMLCanvasElement.prototype, 'getContext', () => {
        if (stamps.contextStart === undefined) stamps.contextStart = now();
    }, () => {
        if (stamps.contextEnd === undefined) stamps.contextEnd = now();
    });
    const getExtension = WebGLRenderingContext.prototype.getExtension;
    WebGLRenderingContext.prototype.getExtension = function (name) {
        stamps.extensions.push(name);
        return getExtension.apply(this, arguments);
    };
})();
"""

# The phases of the first frame, in order, each from the end of the one before: (name, the stamp
# it ends at); "html" is the navigation's response end, "display" the first display()'s start or
# main's return, whichever comes first (an older page does not say when its display starts).
FIRST_FRAME_PHASES = [
    ("HTML in", "html"),
    ("the page's modules run", "modules"),
    ("velk.js fetched and run", "program"),
    ("velk.wasm and velk.data: what is left of fetching, compiling, instantiating, unpacking", "main"),
    ("main(): creating the WebGL context", "context"),
    ("main(): the rest, up to the first display()", "display"),
    ("first display() and drawn", "drawn"),
]
FIRST_FRAME_VISITS = 9

BACK_TO_BACK = 60  # frames, a second at 60 a second
CLEAR_ONLY = 20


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
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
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
        x.XCloseDisplay(display)


def linux_redraws(program, pattern):
    """One run of the Linux frame benchmarks that `pattern` selects: milliseconds a frame, by name."""
    out = subprocess.run([program, "--benchmark_filter=" + pattern, "--benchmark_format=json"],
                         check=True, stdout=subprocess.PIPE, preexec_fn=velk_web._die_with_parent).stdout
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    times = {b["run_name"]: b["real_time"] * scale[b["time_unit"]] for b in json.loads(out)["benchmarks"]}
    if not times:
        raise RuntimeError("the frame benchmark gave no figure for " + pattern)
    return times


def linux_redraw(program):
    """One run of the Linux frame benchmark: milliseconds a frame."""
    return next(iter(linux_redraws(program, "^BM_Display/small_unchanged/").values()))


class Measures:
    """One engine's figures, in the page as it is (lists over all rounds)."""

    def __init__(self):
        self.starts, self.redraws, self.issued, self.intervals, self.clears, self.ratios = [], [], [], [], [], []


def measure_page(page, redraws, into):
    """Loads the page and measures it once: the first frame, the redraws, the frames back to back."""
    page.load()
    into.starts.append(page.js("return window.velkBench.firstFrame"))
    # Forced redraws: an arrow key each, there and back, so the view stays the start view.
    for i in range(redraws):
        page.key("Up" if i % 2 == 0 else "Down")
    drawn = page.js("return window.velkBench.redraws")
    into.redraws += [whole for whole, _ in drawn]
    into.issued += [issued for _, issued in drawn]
    stamps = page.js("return window.velkBench.backToBack(arguments[0])", BACK_TO_BACK)
    into.intervals += [b - a for a, b in zip(stamps, stamps[1:])]
    into.clears += page.js("return window.velkBench.clearOnly(arguments[0])", CLEAR_ONLY)
    return statistics.median(whole for whole, _ in drawn)


def count_calls(page, site, redraws):
    """The page's WebGL calls a redraw, by name, and the bytes they upload a redraw."""
    site.first_scripts.append(_COUNTING)
    try:
        page.load()
    finally:
        site.first_scripts.remove(_COUNTING)
    before = page.js("return [window.velk.frames, JSON.parse(JSON.stringify(window.velkCalls))]")
    for i in range(redraws):
        page.key("Up" if i % 2 == 0 else "Down")
    after = page.js("return [window.velk.frames, window.velkCalls]")
    frames = after[0] - before[0]
    calls = {name: (n - before[1]["calls"].get(name, 0)) / frames for name, n in after[1]["calls"].items()}
    return {name: n for name, n in calls.items() if n}, (after[1]["bytes"] - before[1]["bytes"]) / frames


def first_frame_phases(page):
    """The phases of the page's first frame, in ms (FIRST_FRAME_PHASES' order), its total, and the
    WebGL extensions it enabled."""
    page.wait_until(lambda: page.js("return window.velkStamps.drawn !== undefined"), "the first frame drawn")
    stamps = page.js("return Object.assign({html: performance.getEntriesByType('navigation')[0].responseEnd},"
                     " window.velkStamps)")
    ends, at = [], 0.0
    for _, stamp in FIRST_FRAME_PHASES:
        if stamp == "context":
            # Within main: from its call to the context's creation, then the context itself.
            ends.append(stamps["main"] + stamps["contextEnd"] - stamps["contextStart"])
        elif stamp == "display":
            ends.append(min(stamps[name] for name in ("frame", "mainDone") if name in stamps))
        else:
            ends.append(stamps[stamp])
    phases = []
    for end in ends:
        phases.append(end - at)
        at = end
    return phases, stamps["drawn"], stamps["extensions"]


def bench_first_frames(name, root, velk, assets, visits):
    """First visits of the page, each in a browser of its own with an empty profile, and visits of
    the installed app: the same browser once its service worker has kept the site, the page left
    and loaded again, served from the worker's cache. Each pair beside a start of the Linux
    program, so that each visit's ratio compares things measured under the same load."""
    first, installed, linux, extensions = [], [], [], set()
    for _ in range(visits):
        site = velk_web.Site(root, keep_frames=False, isolated=True, worker=True)
        site.first_scripts.append(_FIRST_FRAME)
        browser = velk_web.open_browser(name)
        page = velk_web.Page(browser, site)
        try:
            page.load()
            phases, total, enabled = first_frame_phases(page)
            first.append((phases, total))
            extensions.update(enabled)
            page.wait_until(lambda: (page.js(velk_web.APP_STATE_SCRIPT) or {}).get("active"), "the worker to keep the site")
            browser.navigate("about:blank")
            site.close()  # the installed app starts from its cache alone
            page.load()
            phases, total, enabled = first_frame_phases(page)
            installed.append((phases, total))
            extensions.update(enabled)
            errors = page.console_errors()
            if errors:
                print("velk-web: %s's console said: %s" % (name, errors), file=sys.stderr)
        finally:
            browser.close()
            site.close()
        linux.append(linux_first_frame(velk, assets))
    return first, installed, linux, sorted(extensions)


def print_first_frames(name, first, installed, linux, extensions):
    m = statistics.median
    print("velk-web: %s, the first frame: %d visits of each kind; WebGL extensions enabled: %s" % (
        name, len(first), ", ".join(extensions) or "none"))
    print("| phase (ms, median) | first visit | installed app |")
    print("|---|---|---|")
    for i, (phase, _) in enumerate(FIRST_FRAME_PHASES):
        print("| %s | %.0f | %.0f |" % (phase, m(v[0][i] for v in first), m(v[0][i] for v in installed)))
    for label, visits, goal in [("first visit", first, 2.0), ("installed app", installed, 1.3)]:
        totals = [total for _, total in visits]
        ratios = [total / start for (_, total), start in zip(visits, linux)]
        print("velk-web: %s, %s: %.0f ms (%s) against the Linux program's %.0f ms (%s): %.2f x, the median of "
              "each visit's own ratio (goal: at most %.1f x)" % (
                  name, label, m(totals), listed(totals), m(linux), listed(linux), m(ratios), goal))


# The picture's sides, in pixels, that the redraw is timed at (see above).
SIDES = (800, 1122, 1282, 1600)


def viewport_for(side):
    """A viewport, in CSS pixels, whose picture is `side` of them a side: as high as the picture and
    the page's margins, and as wide as those and the side panel beside it (velk-page.css)."""
    return side + 296, side + 16


def redraws_at(page, side, redraws):
    """The page loaded with a picture of `side` CSS pixels, drawn with as many pixels (the page's
    address asks for the screen's: no budget steps them down), and `redraws` forced redraws, each
    [the whole, the page's part] in ms."""
    velk_web.set_screen(page.browser, *viewport_for(side))
    page.load()
    if page.buffer() != (side, side):
        raise RuntimeError("the picture is drawn %d x %d, not %d a side" % (page.buffer() + (side,)))
    page.js("window.velkBench.redraws = []")
    for i in range(redraws):
        page.key("Up" if i % 2 == 0 else "Down")
    return page.js("return window.velkBench.redraws")


def bench_sides(name, root, program, rounds, redraws):
    """The redraw at each of SIDES in the engine `name`, and the Linux program's in a window of each
    size, measured one after the other in each round: by side, the web's redraws and their page's
    parts, the Linux program's frames, and the rounds' ratios."""
    site = velk_web.Site(root, keep_frames=False, isolated=True)
    site.first_scripts.append(_TIMING)
    browser = velk_web.open_browser(name)
    page = velk_web.Page(browser, site, "?pixels=screen")
    figures = {side: {"redraws": [], "issued": [], "linux": [], "ratios": []} for side in SIDES}
    for _ in range(rounds):
        medians = {}
        for side in SIDES:
            drawn = redraws_at(page, side, redraws)
            figures[side]["redraws"] += [whole for whole, _ in drawn]
            figures[side]["issued"] += [issued for _, issued in drawn]
            medians[side] = statistics.median(whole for whole, _ in drawn)
        browser.navigate("about:blank")
        linux = linux_redraws(program, "^BM_DisplayInWindow/")
        for side in SIDES:
            frame = linux["BM_DisplayInWindow/%d/real_time" % side]
            figures[side]["linux"].append(frame)
            figures[side]["ratios"].append(medians[side] / frame)
    browser.close()
    site.close()
    return figures


def print_sides(name, figures, load):
    m = statistics.median
    print("velk-web: %s: the redraw by the picture's pixels a side; load average %s at the start, %s now" % (
        name, load, " ".join(open("/proc/loadavg").read().split()[:3])))
    print("| pixels a side | redraw (median) | of which the page's part | Linux, a window that size | web / Linux |")
    print("|---|---|---|---|---|")
    for side in SIDES:
        f = figures[side]
        print("| %d | %.2f ms | %.2f ms | %.2f ms | %.2f x (%s) |" % (
            side, m(f["redraws"]), m(f["issued"]), m(f["linux"]), m(f["ratios"]), listed(f["ratios"], "%.2f")))


def listed(values, form="%.0f"):
    return ", ".join(form % v for v in values)


def bench_engine(name, root, program, velk, assets, rounds, redraws, linux):
    site = velk_web.Site(root, keep_frames=False, isolated=True)
    site.first_scripts.append(_TIMING)
    browser = velk_web.open_browser(name)
    page = velk_web.Page(browser, site)
    shown, kept = Measures(), Measures()
    # The machine is shared: each round measures both programs, one right after the other, so that
    # a round's ratio compares them under the same load. The page is measured both ways, each way
    # first in every other round: the page loaded second in a round has been seen to be faster.
    for i in range(rounds):
        for keep in (False, True) if i % 2 == 0 else (True, False):
            if keep:
                site.first_scripts.insert(0, velk_web.KEEP_FRAMES_SCRIPT)
                kept.ratios.append(measure_page(page, redraws, kept))
                site.first_scripts.remove(velk_web.KEEP_FRAMES_SCRIPT)
            else:
                shown.ratios.append(measure_page(page, redraws, shown))
        # Nothing of the browser's may run beside the Linux program: an idle page still takes time.
        browser.navigate("about:blank")
        linux["starts"].append(linux_first_frame(velk, assets))
        linux["redraws"].append(linux_redraw(program))
        shown.ratios[-1] /= linux["redraws"][-1]
        kept.ratios[-1] /= linux["redraws"][-1]
    calls = count_calls(page, site, 10)
    renderer = browser.renderer()
    errors = page.console_errors()
    if errors:
        print("velk-web: %s's console said: %s" % (name, errors), file=sys.stderr)
    version = browser.version
    browser.close()
    site.close()
    return version, renderer, shown, kept, calls


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    root, program = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    redraws = int(sys.argv[4]) if len(sys.argv) > 4 else 40
    visits = int(sys.argv[5]) if len(sys.argv) > 5 else FIRST_FRAME_VISITS
    velk = os.path.abspath(os.path.join(os.path.dirname(program), "..", "src", "velk"))
    assets = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")

    for name in velk_web.wanted_engines() if visits else []:
        load = " ".join(open("/proc/loadavg").read().split()[:3])
        first, installed, linux, extensions = bench_first_frames(name, root, velk, assets, visits)
        print("velk-web: %s, load average %s at the start, %s now" % (
            name, load, " ".join(open("/proc/loadavg").read().split()[:3])))
        print_first_frames(name, first, installed, linux, extensions)

    for name in velk_web.wanted_engines() if rounds else []:
        load = " ".join(open("/proc/loadavg").read().split()[:3])
        linux = {"starts": [], "redraws": []}
        version, renderer, shown, kept, (calls, uploaded) = bench_engine(name, root, program, velk, assets, rounds, redraws, linux)
        m = statistics.median
        print("velk-web: %s %s, WebGL on %s; %d rounds, load average %s at the start, %s now" % (
            name, version, renderer, rounds, load, " ".join(open("/proc/loadavg").read().split()[:3])))
        print("| Figure | Web (%s) | Linux (llvmpipe) |" % name)
        print("|---|---|---|")
        print("| start to first frame (median; each round) | %.0f ms (%s), from navigation | %.0f ms (%s), from starting velk |" % (
            m(shown.starts), listed(shown.starts), m(linux["starts"]), listed(linux["starts"])))
        print("| redraw, drawn (median) | %.2f ms (%d redraws; mean %.2f, min %.2f, max %.2f) | %.2f ms (%s) |" % (
            m(shown.redraws), len(shown.redraws), statistics.mean(shown.redraws), min(shown.redraws),
            max(shown.redraws), m(linux["redraws"]), listed(linux["redraws"], "%.2f")))
        print("| of which the page's JavaScript and WebGL calls | %.2f ms (mean %.2f) | |" % (
            m(shown.issued), statistics.mean(shown.issued)))
        print("| a frame that only clears, read back the same way (median) | %.2f ms | |" % m(shown.clears))
        print("| frames back to back, interval (median) | %.2f ms (%d intervals) | |" % (
            m(shown.intervals), len(shown.intervals)))
        print("| with the frames kept (the tests' preserveDrawingBuffer): redraw; page's part; interval | "
              "%.2f ms; %.2f ms; %.2f ms | |" % (m(kept.redraws), m(kept.issued), m(kept.intervals)))
        print("velk-web: %s: the page's WebGL calls a redraw: %.0f, uploading %.0f bytes (%s)" % (
            name, sum(calls.values()), uploaded,
            ", ".join("%s %g" % (n, c) for n, c in sorted(calls.items(), key=lambda item: -item[1]))))
        print("velk-web: %s: a redraw takes %.2f x the Linux program's, median of the rounds (%s; goal: at most 2); "
              "with the frames kept %.2f x" % (name, m(shown.ratios), listed(shown.ratios, "%.2f"), m(kept.ratios)))
        load = " ".join(open("/proc/loadavg").read().split()[:3])
        print_sides(name, bench_sides(name, root, program, rounds, redraws // 2), load)

    files = site_size(root)
    total = sum(size for size, _ in files)
    zip_path = os.path.join(root, "velk-web.zip")
    print("velk-web: the page loads %d files, %d bytes (%.2f MB; goal: at most 2 MB); velk-web.zip %s bytes" % (
        len(files), total, total / 1e6, os.path.getsize(zip_path) if os.path.exists(zip_path) else "(none)"))
    for size, name in files:
        print("velk-web:   %9d  %s" % (size, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Velk's web version in headless Chromium: the site served on a free port of 127.0.0.1, the browser
drawing through Mesa's Vulkan driver (lavapipe), real input through chromium-driver, the frames read
back with gl.readPixels; and the Linux program's frames after the same steps, for comparison. A phone's
screen and finger (Touchscreen) are Chromium's own emulation, through its DevTools protocol.

Everything started here (the HTTP server, chromedriver, Chromium, the program that grabs the Linux
frames) is stopped when the process ends: normally, on an exception, or on SIGINT, SIGTERM or SIGHUP.
"""

import atexit
import base64
import ctypes
import functools
import http.server
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.mouse_button import MouseButton
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

LAVAPIPE_ICD = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
# The window leaves room for the whole page, so the canvas never has to scroll into view.
CHROMIUM_FLAGS = [
    "--headless=new", "--no-sandbox", "--use-angle=vulkan", "--enable-features=Vulkan",
    "--ignore-gpu-blocklist", "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--no-first-run", "--disable-quic", "--force-device-scale-factor=1",
    "--window-size=1280,1600",
]
SIZE = 800
PATIENCE = 60  # seconds: a frame takes well under one, but the machine is shared

# Keys by the names X gives them (what the Linux program is sent), and what Selenium sends for each.
KEYS = {"Up": Keys.ARROW_UP, "Down": Keys.ARROW_DOWN, "Left": Keys.ARROW_LEFT, "Right": Keys.ARROW_RIGHT,
        "Home": Keys.HOME, "F1": Keys.F1, "Escape": Keys.ESCAPE, "f": "f", "l": "l", "u": "u", "q": "q",
        "Q": "Q", "F10": Keys.F10, "Enter": Keys.ENTER, "End": Keys.END}

# The on-screen key the page shows on touch screens for each key of the program's.
CONTROLS = {"Up": "ArrowUp", "Down": "ArrowDown", "Left": "ArrowLeft", "Right": "ArrowRight", "l": "l", "f": "f",
            "u": "u", "q": "q"}

# The program's menus, as its own menu definitions label them.
MAIN_MENU = [" Reset ", " View Transformations ", " Quit"]
VIEW_MENU = [" Rotate x ", " Rotate y ", " Rotate z", " Translate x ", " Translate y ", " Translate z",
             " Clipping Near ", " Clipping Far ", " Angle ", " Follow Car ", " Follow Behind Car",
             "Stop Follow Car "]


class NoSite(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# Stopping what we start, however the process ends.

_cleanups = []


def at_exit(function):
    _cleanups.append(function)


def _cleanup():
    while _cleanups:
        try:
            _cleanups.pop()()
        except Exception as error:  # the others must still run
            print("velk-web: cleanup: %s" % error, file=sys.stderr)


_signalled = False


def _on_signal(number, _frame):
    # At once: unittest would take an exception for a failed test and go on with the next.
    global _signalled
    _signalled = True
    _cleanup()
    os._exit(128 + number)


atexit.register(_cleanup)
for _signal in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    signal.signal(_signal, _on_signal)

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # A child that outlives us, killed with SIGKILL, goes with us all the same.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


# ---------------------------------------------------------------------------------------------
# The site.

def site_dir():
    """The built site, from VELK_WEB_DIR; NoSite if there is none."""
    path = os.environ.get("VELK_WEB_DIR", "")
    if not path or not os.path.isfile(os.path.join(path, "index.html")):
        raise NoSite("velk-web: no site (VELK_WEB_DIR=%r has no index.html); scripts/web.sh builds one" % path)
    return path


class Site:
    """The site served by a static HTTP server on 127.0.0.1, on a port the system picks."""

    def __init__(self, root):
        self.requests = []  # (path, status) of every request, in order
        site = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                                  **{".wasm": "application/wasm", ".js": "text/javascript",
                                     ".data": "application/octet-stream"})

            def log_request(self, code="-", size="-"):
                site.requests.append((self.path, int(code) if str(code).isdigit() else code))

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                      functools.partial(Handler, directory=root))
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        at_exit(self.close)
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]

    def failed_requests(self):
        return [(path, status) for path, status in self.requests if not (200 <= status < 400)]

    def close(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server = None


# ---------------------------------------------------------------------------------------------
# The browser.

class Browser:
    """Headless Chromium on lavapipe, driven by Debian's chromium-driver."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="velk-chromium-")
        at_exit(lambda: shutil.rmtree(self.profile, ignore_errors=True))
        # Chromium is started through setpriv, so that it dies with chromedriver, which dies with us.
        self.launcher = os.path.join(self.profile, "chromium")
        with open(self.launcher, "w") as f:
            f.write('#!/bin/sh\nexec setpriv --pdeathsig KILL %s "$@"\n' % CHROMIUM)
        os.chmod(self.launcher, 0o755)
        options = webdriver.ChromeOptions()
        options.binary_location = self.launcher
        for flag in CHROMIUM_FLAGS + ["--user-data-dir=" + os.path.join(self.profile, "profile")]:
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        env = dict(os.environ, VK_ICD_FILENAMES=LAVAPIPE_ICD)
        service = Service(CHROMEDRIVER, env=env, popen_kw={"preexec_fn": _die_with_parent})
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.set_script_timeout(PATIENCE)
        at_exit(self.close)
        self.console = []  # every console entry read so far

    def read_console(self):
        entries = self.driver.get_log("browser")
        self.console.extend(entries)
        return entries

    def close(self):
        if self.driver:
            driver, self.driver = self.driver, None
            if _signalled:
                # A command may be under way, and quit() would wait for it: chromedriver goes at
                # once, and Chromium, started through setpriv, with it.
                driver.service.process.kill()
                driver.service.process.wait()
                time.sleep(0.5)
            else:
                driver.quit()


# ---------------------------------------------------------------------------------------------
# Frames.

class Frame:
    """An 800 x 800 picture, RGB, rows from the top."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def at(self, col, row):
        i = 3 * (row * self.width + col)
        return tuple(self.rgb[i:i + 3])

    @staticmethod
    def read_pnm(path):
        with open(path, "rb") as f:
            data = f.read()
        fields, at = [], 0
        while len(fields) < 4:
            while data[at:at + 1].isspace():
                at += 1
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        width, height = int(fields[1]), int(fields[2])
        return Frame(width, height, data[at + 1:])

    def write_ppm(self, path):
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.width, self.height))
            f.write(self.rgb)


class Difference:
    def __init__(self):
        self.largest = 0     # in any channel of any pixel
        self.beyond = 0      # pixels with a channel off by more than the tolerance
        self.differing = 0   # pixels that differ at all
        self.in_car = 0      # of those, pixels in the car's region
        self.car = None      # pixels in the car's region, if it is known
        self.pixels = 0

    def __str__(self):
        text = "%d of %d pixels differ, %d by more than %d (%.3f %%), largest difference %d" % (
            self.differing, self.pixels, self.beyond, TOLERANCE, 100.0 * self.beyond / max(self.pixels, 1),
            self.largest)
        if self.car is not None:
            text += "; %d of the car's %d pixels differ" % (self.in_car, self.car)
        return text


TOLERANCE = 2


def compare(a, b, car_mask=None):
    """How far two frames are apart; car_mask: bytes, non-zero where the car may show."""
    if (a.width, a.height) != (b.width, b.height):
        raise ValueError("frames of %dx%d and %dx%d" % (a.width, a.height, b.width, b.height))
    d = Difference()
    d.pixels = a.width * a.height
    if car_mask is not None:
        d.car = d.pixels - car_mask.count(0)
    row_bytes = 3 * a.width
    for row in range(a.height):
        start = row * row_bytes
        ra, rb = a.rgb[start:start + row_bytes], b.rgb[start:start + row_bytes]
        if ra == rb:
            continue
        for col in range(a.width):
            i = 3 * col
            if ra[i:i + 3] == rb[i:i + 3]:
                continue
            off = max(abs(ra[i] - rb[i]), abs(ra[i + 1] - rb[i + 1]), abs(ra[i + 2] - rb[i + 2]))
            d.differing += 1
            d.largest = max(d.largest, off)
            d.beyond += off > TOLERANCE
            if car_mask is not None and car_mask[row * a.width + col]:
                d.in_car += 1
    return d


def report(line):
    """A figure for the test command's output: printed, and kept in VELK_WEB_REPORT if it is set."""
    print(line, flush=True)
    path = os.environ.get("VELK_WEB_REPORT")
    if path:
        with open(path, "a") as f:
            f.write(line + "\n")


# ---------------------------------------------------------------------------------------------
# The page.

# Deflated in the page: the frame crosses to us in a third of the time.
_READ_FRAME = """
const done = arguments[arguments.length - 1];
const canvas = document.getElementById('canvas');
const gl = canvas.getContext('webgl');
const w = gl.drawingBufferWidth, h = gl.drawingBufferHeight;
const rgba = new Uint8Array(w * h * 4);
gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, rgba);
// GL's rows start at the bottom.
const rgb = new Uint8Array(w * h * 3);
for (let row = 0; row < h; row++) {
    const from = (h - 1 - row) * w * 4, to = row * w * 3;
    for (let col = 0; col < w; col++) {
        rgb[to + 3 * col] = rgba[from + 4 * col];
        rgb[to + 3 * col + 1] = rgba[from + 4 * col + 1];
        rgb[to + 3 * col + 2] = rgba[from + 4 * col + 2];
    }
}
new Response(new Blob([rgb]).stream().pipeThrough(new CompressionStream('deflate'))).arrayBuffer().then(buffer => {
    const z = new Uint8Array(buffer);
    let text = '';
    for (let i = 0; i < z.length; i += 0x8000)
        text += String.fromCharCode.apply(null, z.subarray(i, i + 0x8000));
    done([w, h, btoa(text)]);
}, error => done([0, 0, String(error)]));
"""

_DROP = """
const [name, data] = arguments;
const bytes = Uint8Array.from(atob(data), c => c.charCodeAt(0));
const dt = new DataTransfer();
dt.items.add(new File([bytes], name));
const canvas = document.getElementById('canvas');
for (const type of ['dragenter', 'dragover', 'drop'])
    canvas.dispatchEvent(new DragEvent(type, {dataTransfer: dt, bubbles: true, cancelable: true}));
"""

_LOG_LINES = """
const log = document.getElementById('velk-log');
if (!log) return null;
const lines = log.children.length ? Array.from(log.children, e => e.textContent) : log.textContent.split('\\n');
return lines.filter(l => l.trim() !== '');
"""


_TWO_FRAMES_ON = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => requestAnimationFrame(() => done(window.velk ? window.velk.frames : 0)));
"""

# One call for the lot: a round trip to the browser for each entry would take seconds a menu.
_MENU_ENTRIES = """
return Array.from(document.querySelectorAll('#velk-menu .velk-menu-entry'))
    .filter(e => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden')
    .map(e => [e.textContent, e]);
"""


# What the page shows of a box: its rectangle in the viewport, [left, top, right, bottom].
_RECT = "const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom];"

# The open menus (the main menu first), and the screen they must stay in.
_MENU_BOXES = """
const open = Array.from(document.querySelectorAll('#velk-menu, #velk-menu [role=menu]'))
    .filter(e => e.getClientRects().length > 0);
return [open.map(e => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; }),
        [document.documentElement.clientWidth, document.documentElement.clientHeight]];
"""

# A key event in the page, for keys WebDriver cannot type (such as the menu key).
_KEY_EVENT = """
document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {key: arguments[0], bubbles: true, cancelable: true}));
"""


class Page:
    """The page in a browser: loaded fresh by load(), driven with real input events."""

    def __init__(self, browser, site):
        self.browser, self.site = browser, site
        self.driver = browser.driver

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def load(self):
        self.driver.get(self.site.url)
        self.wait_until(lambda: self.frames() >= 1, "the first frame")
        self.quiet()

    def frames(self):
        return self.js("return window.velk ? window.velk.frames : 0")

    def ended(self):
        return bool(self.js("return !!(window.velk && window.velk.ended)"))

    def wait_until(self, condition, what, seconds=PATIENCE):
        deadline = time.monotonic() + seconds
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for " + what)
            time.sleep(0.01)

    def quiet(self):
        """Waits until every frame asked for so far has been drawn. A redisplay is an animation
        frame callback, registered before ours: two animation frames on, it has run (input that
        Chromium holds for the next frame included)."""
        count = self.frames()
        deadline = time.monotonic() + PATIENCE
        while True:
            now = self.driver.execute_async_script(_TWO_FRAMES_ON)
            if now == count:
                return
            if time.monotonic() > deadline:
                raise AssertionError("the page never stopped drawing")
            count = now

    def after_frame(self, act, what):
        """Does `act`, then waits for a frame drawn after it and for the page to be quiet."""
        before = self.frames()
        act()
        self.wait_until(lambda: self.frames() > before, "a frame after " + what)
        self.quiet()

    def frame(self):
        width, height, data = self.driver.execute_async_script(_READ_FRAME)
        if not width:
            raise AssertionError("the frame could not be read: " + data)
        return Frame(width, height, zlib.decompress(base64.b64decode(data)))

    # Input: keys go to the element that has the focus, as a person's would.
    def press(self, name, times=1):
        chain = ActionChains(self.driver)
        for _ in range(times):
            chain.send_keys(KEYS[name])
        chain.perform()

    def key(self, name, times=1):
        self.after_frame(lambda: self.press(name, times), "%s x%d" % (name, times))

    def canvas_origin(self):
        rect = self.js("const r = document.getElementById('canvas').getBoundingClientRect(); return [r.left, r.top];")
        return rect[0], rect[1]

    def pointer(self):
        return ActionBuilder(self.driver, duration=0)

    def at(self, col, row, origin=None):
        x, y = origin or self.canvas_origin()
        return int(round(x + col)), int(round(y + row))

    def move(self, col, row, button=None, down=None, origin=None):
        builder = self.pointer()
        builder.pointer_action.move_to_location(*self.at(col, row, origin))
        if down is True:
            builder.pointer_action.pointer_down(button)
        elif down is False:
            builder.pointer_action.pointer_up(button)
        builder.perform()

    def click_at(self, x, y, button=MouseButton.LEFT):
        """A click at a point of the viewport."""
        builder = self.pointer()
        builder.pointer_action.move_to_location(x, y)
        builder.pointer_action.pointer_down(button)
        builder.pointer_action.pointer_up(button)
        builder.perform()

    def right_click(self, col, row):
        self.click_at(*self.at(col, row), button=MouseButton.RIGHT)

    def drag(self, col, row, steps):
        """Left button down at a canvas point, then one motion a step, each one a frame, to the
        right (and a little up and down), as the Linux program is driven."""
        origin = self.canvas_origin()
        self.move(col, row, MouseButton.LEFT, True, origin)
        for i in range(1, steps + 1):
            self.after_step(lambda: self.move(col + i, row - i % 3, origin=origin), "drag step %d" % i)
        self.move(col + steps, row - steps % 3, MouseButton.LEFT, False, origin)
        self.quiet()

    def after_step(self, act, what):
        before = self.frames()
        act()
        self.wait_until(lambda: self.frames() > before, "a frame after " + what)

    # The menu.
    def menu_entries(self):
        """The menu entries shown now: (label, element), in the page's order."""
        return [tuple(pair) for pair in self.js(_MENU_ENTRIES)]

    def entry(self, label):
        for text, element in self.menu_entries():
            if text == label:
                return element
        raise AssertionError("no menu entry %r among %r" % (label, [t for t, _ in self.menu_entries()]))

    def click_element(self, element):
        rect = self.js("const r = arguments[0].getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];",
                       element)
        self.click_at(int(rect[0]), int(rect[1]))

    def choose(self, *labels, col=300, row=300):
        """Right click, then the entries one after another (a submenu opens on its click)."""
        self.right_click(col, row)
        self.wait_until(lambda: self.menu_entries(), "the menu to open")
        for label in labels:
            self.click_element(self.entry(label))

    # Files, the log, the console.
    def drop(self, name, data):
        self.js(_DROP, name, base64.b64encode(data).decode())

    def log_lines(self):
        return self.js(_LOG_LINES)

    def status(self):
        return self.js("const s = document.getElementById('velk-status'); return s ? s.textContent : null;")

    def console_errors(self):
        return [e for e in self.browser.read_console() if e.get("level") == "SEVERE"]

    # Screens of any size, the keyboard's menu and the file chooser.
    def element(self, id):
        return self.driver.find_element(By.ID, id)

    def rect_of(self, element):
        """Where the page shows an element: [left, top, right, bottom] in the viewport."""
        return self.js(_RECT, element)

    def canvas_point(self, col, row):
        """The viewport's point (CSS pixels, with fractions) at the centre of a pixel of the canvas's
        own 800 x 800, however large the page shows the canvas."""
        left, top, right, bottom = self.rect_of(self.element("canvas"))
        return (left + (col + 0.5) * (right - left) / SIZE, top + (row + 0.5) * (bottom - top) / SIZE)

    def centre_of(self, element):
        left, top, right, bottom = self.rect_of(element)
        return (left + right) / 2, (top + bottom) / 2

    def control(self, name):
        """The on-screen key for a key of the program's (by the names of KEYS)."""
        return self.driver.find_element(By.CSS_SELECTOR, '#velk-touch button[data-key="%s"]' % CONTROLS[name])

    def menu_boxes(self):
        """The open menus' rectangles, the main menu first, and the viewport's width and height."""
        return self.js(_MENU_BOXES)

    def chord(self, modifier, name):
        """A key pressed with a modifier held (Keys.SHIFT and "F10")."""
        ActionChains(self.driver).key_down(modifier).send_keys(KEYS[name]).key_up(modifier).perform()

    def key_event(self, key):
        """A keydown of `key` (a KeyboardEvent.key value) sent by the page to the focused element."""
        self.js(_KEY_EVENT, key)

    def focused(self):
        """The focused element: the canvas's id, or a menu entry's label."""
        return self.js("const e = document.activeElement; return e.id === 'canvas' ? 'canvas' : e.textContent;")

    def scroll(self):
        return self.js("return [window.scrollX, window.scrollY, window.visualViewport ? visualViewport.scale : 1]")

    def choose_file(self, name, data):
        """Gives a file as the page's "Replace a bitmap" chooser would: a file of that name, with
        those bytes, set on the page's file input."""
        folder = tempfile.mkdtemp(prefix="velk-chosen-")
        at_exit(lambda: shutil.rmtree(folder, ignore_errors=True))
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        self.element("velk-file").send_keys(path)


# ---------------------------------------------------------------------------------------------
# A touch screen: Chromium only.

class Touchscreen:
    """A phone's or tablet's screen and one finger, in Chromium's emulation through its DevTools
    protocol (the Emulation and Input domains). Points are the viewport's CSS pixels, with fractions."""

    def __init__(self, driver):
        self.cdp = driver.execute_cdp_cmd
        self.touching = False

    def emulate(self, width, height, scale, mobile=True):
        """A screen of width x height CSS pixels, `scale` device pixels to one; with `mobile`, a
        phone's (the page's viewport tag applies, and the screen takes touch)."""
        self.cdp("Emulation.setDeviceMetricsOverride",
                 {"width": width, "height": height, "deviceScaleFactor": scale, "mobile": mobile})
        self.cdp("Emulation.setTouchEmulationEnabled", {"enabled": mobile, "maxTouchPoints": 5})

    def desktop(self):
        self.cdp("Emulation.clearDeviceMetricsOverride", {})
        self.cdp("Emulation.setTouchEmulationEnabled", {"enabled": False})

    def down(self, x, y):
        self.cdp("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
        self.touching = True

    def move(self, x, y):
        self.cdp("Input.dispatchTouchEvent", {"type": "touchMove", "touchPoints": [{"x": x, "y": y}]})

    def up(self):
        self.cdp("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
        self.touching = False

    def tap(self, x, y):
        self.down(x, y)
        self.up()


# ---------------------------------------------------------------------------------------------
# The Linux program's frames.

def linux_frames(steps, workdir):
    """Runs the Linux velk through `steps` (lines as tests/web/linux_frames.cpp reads them) and
    returns the frames it wrote, in order, with their car masks (or None)."""
    program = os.environ.get("VELK_LINUX_FRAMES")
    if not program:
        raise AssertionError("VELK_LINUX_FRAMES names no program to grab the Linux frames with")
    lines, outputs = [], []
    for step in steps:
        if step[0] == "frame":
            index = len(outputs)
            out = os.path.join(workdir, "linux-%d.ppm" % index)
            mask = os.path.join(workdir, "mask-%d.pgm" % index) if len(step) > 1 else None
            outputs.append((out, mask))
            line = "frame " + out
            if mask:
                line += " " + mask + " " + " ".join(repr(float(v)) for v in step[1])
            lines.append(line)
        else:
            lines.append(" ".join(str(part) for part in step))
    script = os.path.join(workdir, "steps.txt")
    with open(script, "w") as f:
        f.write("\n".join(lines) + "\n")
    session = os.path.join(workdir, "session.txt")
    child = subprocess.Popen([program, script, session], preexec_fn=_die_with_parent)
    at_exit(lambda: _stop_linux_frames(child, session))
    status = child.wait(timeout=600)
    if status != 0:
        raise AssertionError("the Linux frames could not be taken (status %d)" % status)
    return [(Frame.read_pnm(out), Frame.read_pnm(mask).rgb if mask else None) for out, mask in outputs]


def _stop_linux_frames(child, session):
    """Stopped before its end, the program leaves velk running and its directory behind."""
    if child.poll() is not None:
        return
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        if parent == child.pid:
            os.kill(int(entry), signal.SIGKILL)
    child.kill()
    child.wait()
    try:
        with open(session) as f:
            shutil.rmtree(f.read().strip(), ignore_errors=True)
    except OSError:
        pass


# ---------------------------------------------------------------------------------------------
# Bitmaps.

def bmp24(width, height, colour_at):
    """An uncompressed 24-bit bitmap; colour_at(col, row) with rows from the top."""
    stride = (3 * width + 3) & ~3
    rows = []
    for row in range(height - 1, -1, -1):
        line = bytearray()
        for col in range(width):
            r, g, b = colour_at(col, row)
            line += bytes((b, g, r))
        rows.append(bytes(line) + b"\0" * (stride - len(line)))
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels

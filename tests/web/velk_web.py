"""Velk's web version in a browser engine: the site served on a free port of 127.0.0.1, the page
driven with real input, the frames read back with gl.readPixels; and the Linux program's frames
after the same steps, for comparison.

One page driver for every engine. An engine is a Browser: it loads a URL, runs a script in the page
(a function body, `arguments` holding its arguments; a promise it returns is awaited), sends keys
and pointer actions as real input, gives files to a file input as its chooser would, sizes the
viewport and says what its console reported. Beyond that an engine may offer extras, named in its
`capabilities` (Chromium: "cdp", the DevTools protocol, through which Touchscreen emulates a phone's
screen and finger; Firefox: "touch", real touch input for FirefoxTouchscreen; both: "console
warnings", and "chords", mouse buttons held together); a test that needs one calls Browser.require,
which skips the test elsewhere, saying why. touchscreen() gives every engine a phone's screen and
finger, in WebKit as the page's own events.

- chromium: Debian's Chromium, headless, drawing WebGL with ANGLE on Mesa's Vulkan driver on the
  CPU (lavapipe), through chromium-driver and Debian's Selenium;
- firefox: Debian's Firefox ESR, headless, WebGL on Mesa's llvmpipe (it needs DISPLAY for that),
  through npm's puppeteer-core over WebDriver BiDi, in a node process of its own
  (firefox_bridge.js) that takes one JSON request a line;
- webkit: WebKitGTK's MiniBrowser on the X server in DISPLAY, through WebKitWebDriver and Debian's
  Selenium.

Everything started here (the HTTP server, drivers, browsers, node, the program that grabs the Linux
frames) is stopped when the process ends: normally, on an exception, or on SIGINT, SIGTERM or
SIGHUP; and browsers and drivers are started so that they die with their parent even if it is
killed. They run with a home folder of their own, removed at the end: the profiles, caches and
downloads folders they make go there, not into the home of whoever runs the tests. A driver that
does not answer a request within ANSWER seconds fails the test, saying what it waited for.
"""

import atexit
import base64
import contextlib
import ctypes
import functools
import hashlib
import http.server
import json
import math
import os
import queue
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

ENGINES = ("chromium", "firefox", "webkit")

LAVAPIPE_ICD = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
FIREFOX = "/usr/bin/firefox-esr"
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
WEBKITDRIVER = "/usr/bin/WebKitWebDriver"
NODE = "/usr/bin/node"
FIREFOX_BRIDGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "firefox_bridge.js")

# The viewport leaves room for the whole page, so the canvas never has to scroll into view; in the
# small one the page does not fit, and can scroll. The page shows the picture as the largest square
# that fits: 816 CSS pixels wide, it is 800 x 800, one CSS pixel to each of the canvas's.
WINDOW = (816, 1600)
SMALL_WINDOW = (520, 640)
CHROMIUM_FLAGS = [
    "--headless=new", "--no-sandbox", "--use-angle=vulkan", "--enable-features=Vulkan",
    "--ignore-gpu-blocklist", "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--no-first-run", "--disable-quic", "--force-device-scale-factor=1",
    "--window-size=%d,%d" % WINDOW,
]
SIZE = 800
# Seconds: a frame takes well under one, but the machine is shared. VELK_WEB_PATIENCE sets it.
PATIENCE = float(os.environ.get("VELK_WEB_PATIENCE") or 60)
# How long a driver (or Firefox's bridge) may take over one request, a script waiting PATIENCE in
# the page among them, before it counts as one that no longer answers.
ANSWER = 2 * PATIENCE

# The keys the tests press, by the names X gives them (what the Linux program is sent). A capital
# letter is typed with Shift held, as a person types it; a name after modifiers of MODIFIERS, joined
# by "+" ("Shift+F10"), is pressed while they are held.
KEY_NAMES = ("Up", "Down", "Left", "Right", "Home", "End", "PageDown", "F1", "F10", "Escape", "Enter", "Tab",
             "space", "f", "l", "u", "q", "Q")
MODIFIERS = ("Shift", "Control", "Alt")
BUTTONS = ("left", "right", "middle")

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


def _own_home():
    """Points HOME and the XDG folders at a folder of this process's, for everything it starts: the
    browsers write their profiles, fontconfig's and Mesa's caches, dconf's settings and an empty
    Downloads folder into the home folder, whatever their options say."""
    home = tempfile.mkdtemp(prefix="velk-web-home-")
    at_exit(lambda: shutil.rmtree(home, ignore_errors=True))
    # An X server of the person's own still takes their cookie.
    if not os.environ.get("XAUTHORITY") and os.path.isfile(os.path.expanduser("~/.Xauthority")):
        os.environ["XAUTHORITY"] = os.path.expanduser("~/.Xauthority")
    os.environ["HOME"] = home
    for name, folder in (("CONFIG", ".config"), ("CACHE", ".cache"), ("DATA", ".local/share"), ("STATE", ".local/state")):
        os.environ["XDG_%s_HOME" % name] = os.path.join(home, folder)


_own_home()


def _die_with_parent():
    # A child that outlives us, killed with SIGKILL, goes with us all the same.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def _dying_with_parent(program, folder, env=None):
    """A launcher for `program`, in `folder`, for a driver to start: the program it starts dies
    with the driver (a browser has been seen to outlive its driver otherwise). `env`: variables
    the program gets besides the driver's."""
    launcher = os.path.join(folder, os.path.basename(program))
    settings = "".join("%s=%s " % (name, shlex.quote(value)) for name, value in (env or {}).items())
    with open(launcher, "w") as f:
        f.write('#!/bin/sh\n%sexec setpriv --pdeathsig KILL %s "$@"\n' % (settings, shlex.quote(program)))
    os.chmod(launcher, 0o755)
    return launcher


# ---------------------------------------------------------------------------------------------
# Which engines.

def wanted_engines():
    """The engines VELK_WEB_ENGINES names (commas or spaces between them), by default all."""
    names = os.environ.get("VELK_WEB_ENGINES", "").replace(",", " ").split() or list(ENGINES)
    unknown = [name for name in names if name not in ENGINES]
    if unknown:
        raise ValueError("VELK_WEB_ENGINES names %s; the engines are %s" % (", ".join(unknown), ", ".join(ENGINES)))
    return names


def engine():
    """The engine this run tests: VELK_WEB_ENGINE, by default chromium."""
    name = os.environ.get("VELK_WEB_ENGINE", "chromium")
    if name not in ENGINES:
        raise ValueError("VELK_WEB_ENGINE is %r; the engines are %s" % (name, ", ".join(ENGINES)))
    return name


# ---------------------------------------------------------------------------------------------
# The site.

def site_dir():
    """The built site, from VELK_WEB_DIR; NoSite if there is none."""
    path = os.environ.get("VELK_WEB_DIR", "")
    if not path or not os.path.isfile(os.path.join(path, "index.html")):
        raise NoSite("velk-web: no site (VELK_WEB_DIR=%r has no index.html); scripts/web.sh builds one" % path)
    return path


# The first script of every page the tests load, ahead of the page's own: errors as a console would
# show them, kept in the page where any engine's driver can read them (WebKit's console does not
# reach its driver). An error the page itself declares handled (preventDefault) is not one.
ERRORS_SCRIPT = """
(function () {
    const errors = window.velkTestErrors = [];
    function unlessHandled(event, text) {
        setTimeout(function () {
            if (!event.defaultPrevented)
                errors.push(text);
        });
    }
    function described(value) {
        return value && value.stack ? String(value) + '\\n' + value.stack : String(value);
    }
    window.addEventListener('error', function (event) {
        unlessHandled(event, 'uncaught: ' + (event.error !== undefined ? described(event.error) : event.message));
    });
    window.addEventListener('unhandledrejection', function (event) {
        unlessHandled(event, 'unhandled rejection: ' + described(event.reason));
    });
    const consoleError = console.error;
    console.error = function () {
        errors.push('console.error: ' + Array.from(arguments, String).join(' '));
        return consoleError.apply(this, arguments);
    };
})();
"""


# The page lets its frame go once it is shown, as WebGL does by default: a page should not pay for
# its tests. The tests read frames back at any time, after the program's last frame too, so their
# pages keep it (a copy a frame, where the browser could swap).
KEEP_FRAMES_SCRIPT = """
(function () {
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (type, attributes) {
        return getContext.call(this, type, Object.assign({}, attributes, {preserveDrawingBuffer: true}));
    };
})();
"""


# The WebGL calls that make buffer objects and fill them, counted in `window.velkTestGL` for every
# context of the page (the tests' own readPixels makes and fills none).
GL_CALLS_SCRIPT = """
(function () {
    const counts = window.velkTestGL = {createBuffer: 0, bufferData: 0, bufferSubData: 0};
    for (const context of [window.WebGLRenderingContext, window.WebGL2RenderingContext]) {
        if (!context)
            continue;
        for (const name of Object.keys(counts)) {
            const call = context.prototype[name];
            context.prototype[name] = function () {
                counts[name]++;
                return call.apply(this, arguments);
            };
        }
    }
})();
"""


# A touch screen's looks where the engine's pointer is a mouse's: the page's rules and queries for
# coarse pointers and no hover hold, those for fine pointers and hover do not. The page's own style
# sheets are rewritten once they are in, so that what it shows is what its own rules say.
COARSE_POINTER_SCRIPT = """
(function () {
    const TRUE = '(min-width: 0px)', FALSE = '(max-width: 0px)';
    function touching(query) {
        return query.replace(/\\((any-)?pointer:\\s*coarse\\)|\\((any-)?hover:\\s*none\\)/g, TRUE)
            .replace(/\\((any-)?pointer:\\s*fine\\)|\\((any-)?hover:\\s*hover\\)|\\((any-)?pointer:\\s*none\\)/g, FALSE);
    }
    function rewrite(rules) {
        for (const rule of rules) {
            if (rule.media && rule.media.mediaText !== touching(rule.media.mediaText))
                rule.media.mediaText = touching(rule.media.mediaText);
            if (rule.cssRules)
                rewrite(rule.cssRules);
        }
    }
    function rewriteAll() {
        for (const sheet of document.styleSheets)
            rewrite(sheet.cssRules);
    }
    document.addEventListener('DOMContentLoaded', rewriteAll);
    window.addEventListener('load', rewriteAll);
    const matchMedia = window.matchMedia;
    window.matchMedia = function (query) {
        return matchMedia.call(window, touching(String(query)));
    };
})();
"""


class _Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A browser that gives up on a request (one the server keeps waiting) is no error of ours.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


# A page that never gets a service worker: it stays with the network, whatever a test changes of
# the site between its loads (a worker would start it from the build it kept).
NO_WORKER_SCRIPT = "delete Navigator.prototype.serviceWorker;"


class Site:
    """The site served by a static HTTP server on 127.0.0.1, on a port the system picks, at `base`
    (a path ending in "/"). The page gets ERRORS_SCRIPT, KEEP_FRAMES_SCRIPT unless keep_frames is
    false, NO_WORKER_SCRIPT unless `worker`, then the scripts in `first_scripts`, ahead of its own;
    it goes out to be revalidated at every load (Cache-Control: no-cache, with an ETag), as the
    scripts may have changed. The other files go out as a static server sends them (Last-Modified),
    with `cache` as their Cache-Control if given. With `isolated`, every file goes out cross-origin
    isolated (COOP and COEP), which gives the page's clock a finer grain.

    `faults` makes the server fail: a file's name ("index.html" for the page), or None for every
    file, to a status to answer with instead, or to ("hang", seconds): nothing at all for that long,
    then 504, as a proxy gives up."""

    def __init__(self, root, keep_frames=True, isolated=False, worker=False, base="/", cache=None):
        self.requests = []  # (path, status) of every request, in order
        self.first_scripts = [KEEP_FRAMES_SCRIPT] if keep_frames else []
        if not worker:
            self.first_scripts.insert(0, NO_WORKER_SCRIPT)
        self.faults = {}
        self.released = threading.Event()  # ends every hang at once
        site = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                                  **{".wasm": "application/wasm", ".js": "text/javascript",
                                     ".data": "application/octet-stream"})

            cacheable = False
            asked = None  # the path as requested

            def send_response(self, code, message=None):
                self.code = code
                super().send_response(code, message)

            def do_GET(self):
                self.asked, self.cacheable = self.path, False
                path = self.path.split("?")[0]
                if not path.startswith(base):
                    return self.send_error(404)
                name = path[len(base):] or "index.html"
                fault = site.faults.get(name, site.faults.get(None))
                if isinstance(fault, tuple):
                    site.released.wait(fault[1])
                    fault = 504
                if fault:
                    return self.send_error(fault)
                if name != "index.html":
                    self.path = "/" + self.path[len(base):]
                    self.cacheable = True
                    return super().do_GET()
                with open(os.path.join(root, "index.html"), encoding="utf-8") as f:
                    html = f.read()
                scripts = "".join("<script>%s</script>" % s for s in [ERRORS_SCRIPT] + site.first_scripts)
                body = html.replace("<head>", "<head>" + scripts, 1).encode()
                tag = '"%s"' % hashlib.sha256(body).hexdigest()[:32]
                if self.headers.get("If-None-Match") == tag:
                    self.send_response(304)
                    self.send_header("ETag", tag)
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-cache")
                self.send_header("ETag", tag)
                self.end_headers()
                self.wfile.write(body)

            def end_headers(self):
                if isolated:
                    self.send_header("Cross-Origin-Opener-Policy", "same-origin")
                    self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
                if cache and self.cacheable and self.code in (200, 304):
                    self.send_header("Cache-Control", cache)
                super().end_headers()

            def log_request(self, code="-", size="-"):
                site.requests.append((self.asked or self.path, int(code) if str(code).isdigit() else code))

            def log_message(self, *args):
                pass

        self.server = _Server(("127.0.0.1", 0), functools.partial(Handler, directory=root))
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        at_exit(self.close)
        self.url = "http://127.0.0.1:%d%s" % (self.server.server_address[1], base)

    def failed_requests(self):
        return [(path, status) for path, status in self.requests if not (200 <= status < 400)]

    def close(self):
        """Stops the server: from then on the site's address refuses to connect."""
        if self.server:
            self.released.set()
            self.server.shutdown()
            self.server.server_close()
            self.server = None


# ---------------------------------------------------------------------------------------------
# The engines.

class Browser:
    """What every engine does for the page driver. Coordinates are the viewport's CSS pixels."""

    name = None
    scale = 1  # device pixels to a CSS pixel, as the engine was started with
    capabilities = frozenset()  # extras beyond this interface, such as "cdp"
    lacks = {}  # why the engine cannot do what a test needs, by capability

    def navigate(self, url):
        raise NotImplementedError

    def js(self, body, *args):
        """Runs a function body in the page with `arguments`; returns what it returns (a promise's
        value), which must be JSON."""
        raise NotImplementedError

    def keys(self, names):
        """Presses and releases each key of KEY_NAMES in turn (with modifiers: see chord), on the
        element that has the focus."""
        raise NotImplementedError

    def pointer(self, actions):
        """Mouse actions in turn: ("move", x, y), ("down", button) or ("up", button), with a
        button of BUTTONS. Buttons held together (chords) need the capability "chords"."""
        raise NotImplementedError

    def set_files(self, selector, paths):
        """Gives the file input that `selector` finds these files, as if a person had chosen them
        in its chooser: the page gets its change event."""
        raise NotImplementedError

    def resize(self, width, height):
        """Makes the viewport width x height."""
        raise NotImplementedError

    def console_errors(self):
        """Errors the engine's own console has reported since the last call (none where the
        console does not reach the driver)."""
        return []

    def renderer(self):
        """Who draws the page's WebGL, as the page is told."""
        return self.js("const gl = document.createElement('canvas').getContext('webgl');"
                       "if (!gl) return 'no WebGL';"
                       "const info = gl.getExtension('WEBGL_debug_renderer_info');"
                       "const name = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);"
                       "gl.getExtension('WEBGL_lose_context').loseContext();"
                       "return name;")

    def require(self, capability):
        if capability not in self.capabilities:
            raise unittest.SkipTest(self.lacks.get(capability, "%s has no %s" % (self.name, capability)))

    def close(self):
        raise NotImplementedError


def chord(name):
    """The modifiers and the key of a key name: "Shift+F10" is (["Shift"], "F10"); a capital letter
    is typed with Shift."""
    *modifiers, key = name.split("+")
    if key not in KEY_NAMES or any(m not in MODIFIERS for m in modifiers):
        raise ValueError("no key %r" % name)
    if len(key) == 1 and key.isupper() and "Shift" not in modifiers:
        modifiers.append("Shift")
    return modifiers, key


class _Selenium(Browser):
    """An engine behind a WebDriver of Debian's Selenium: self.driver, made by the subclass. Every
    request to the driver gets ANSWER seconds; after one that got no answer, those after it fail at
    once, and the driver is killed rather than asked to quit."""

    def __init__(self):
        import urllib3
        from selenium.webdriver.remote.remote_connection import RemoteConnection
        self.folder = tempfile.mkdtemp(prefix="velk-%s-" % self.name)
        at_exit(lambda: shutil.rmtree(self.folder, ignore_errors=True))
        self.unanswered = None  # the request the driver gave no answer to
        # For the connections the driver is about to get (without it, a request waits for ever).
        RemoteConnection.set_timeout(ANSWER)
        try:
            self.driver = self._start()
        except urllib3.exceptions.TimeoutError:
            raise AssertionError("%s's driver gave no answer in %g s to the request for a session"
                                 % (self.name, ANSWER)) from None
        at_exit(self.close)
        execute = self.driver.command_executor.execute

        def answered(command, params):
            if self.unanswered:
                # The rest of the group would wait as long again, each test.
                raise AssertionError("%s's driver gave no answer to %s before %s" % (self.name, self.unanswered, command))
            try:
                return execute(command, params)
            except urllib3.exceptions.TimeoutError:
                self.unanswered = command
                raise AssertionError("%s's driver gave no answer in %g s to %s" % (self.name, ANSWER, command)) from None

        self.driver.command_executor.execute = answered
        self.driver.set_script_timeout(PATIENCE)
        self.version = self.driver.capabilities.get("browserVersion", "?")
        self.resize(*WINDOW)

    def navigate(self, url):
        self.driver.get(url)

    def js(self, body, *args):
        return self.driver.execute_script(body, *args)

    def keys(self, names):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        chain = ActionChains(self.driver)
        for name in names:
            modifiers, key = chord(name)
            held = [getattr(Keys, m.upper()) for m in modifiers]
            for m in held:
                chain.key_down(m)
            chain.send_keys(_selenium_key(key))
            for m in reversed(held):
                chain.key_up(m)
        chain.perform()

    def pointer(self, actions):
        from selenium.webdriver.common.actions.action_builder import ActionBuilder
        from selenium.webdriver.common.actions.mouse_button import MouseButton
        buttons = {"left": MouseButton.LEFT, "right": MouseButton.RIGHT, "middle": MouseButton.MIDDLE}
        builder = ActionBuilder(self.driver, duration=0)
        for action in actions:
            if action[0] == "move":
                builder.pointer_action.move_to_location(int(action[1]), int(action[2]))
            elif action[0] == "down":
                builder.pointer_action.pointer_down(buttons[action[1]])
            else:
                builder.pointer_action.pointer_up(buttons[action[1]])
        builder.perform()

    def set_files(self, selector, paths):
        from selenium.webdriver.common.by import By
        self.driver.find_element(By.CSS_SELECTOR, selector).send_keys("\n".join(paths))

    def resize(self, width, height):
        # The window holds the viewport and whatever the engine puts around it.
        self.driver.set_window_size(width, height)
        inner = self.js("return [window.innerWidth, window.innerHeight]")
        if tuple(inner) != (width, height):
            self.driver.set_window_size(2 * width - inner[0], 2 * height - inner[1])

    def close(self):
        if self.driver:
            driver, self.driver = self.driver, None
            if _signalled or self.unanswered:
                # A command may be under way, and quit() would wait for it: the driver goes at once,
                # and the browser, started to die with it, too.
                driver.service.process.kill()
                driver.service.process.wait()
                time.sleep(0.5)
            else:
                driver.quit()


def _selenium_key(name):
    from selenium.webdriver.common.keys import Keys
    special = {"Up": Keys.ARROW_UP, "Down": Keys.ARROW_DOWN, "Left": Keys.ARROW_LEFT, "Right": Keys.ARROW_RIGHT,
               "Home": Keys.HOME, "End": Keys.END, "PageDown": Keys.PAGE_DOWN, "F1": Keys.F1, "F10": Keys.F10,
               "Escape": Keys.ESCAPE, "Enter": Keys.ENTER, "Tab": Keys.TAB, "space": Keys.SPACE}
    return special.get(name, name)


class Chromium(_Selenium):
    """Headless Chromium on lavapipe, driven by Debian's chromium-driver; at a `scale` other than
    1, a screen of that many device pixels to a CSS pixel (--force-device-scale-factor), whose
    viewports are sized through the DevTools protocol (the headless window is never higher than
    its screen of 800 x 600 device pixels)."""

    name = "chromium"
    capabilities = frozenset({"cdp", "console warnings", "chords"})

    def __init__(self, flags=(), scale=1):
        self.scale = scale
        self.flags = list(flags) + (["--force-device-scale-factor=%g" % scale] if scale != 1 else [])
        self.console = {"errors": [], "warnings": []}  # read from the driver, not yet asked for
        super().__init__()

    def _start(self):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        options.binary_location = _dying_with_parent(CHROMIUM, self.folder)
        for flag in CHROMIUM_FLAGS + self.flags + ["--user-data-dir=" + os.path.join(self.folder, "profile")]:
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        env = dict(os.environ, VK_ICD_FILENAMES=LAVAPIPE_ICD)
        service = Service(CHROMEDRIVER, env=env, popen_kw={"preexec_fn": _die_with_parent})
        return webdriver.Chrome(service=service, options=options)

    def cdp(self, method, params=None):
        """A command of the DevTools protocol to the page's target."""
        return self.driver.execute_cdp_cmd(method, params or {})

    def resize(self, width, height):
        if self.scale == 1:
            return super().resize(width, height)
        self.cdp("Emulation.setDeviceMetricsOverride",
                 {"width": width, "height": height, "deviceScaleFactor": self.scale, "mobile": False})

    def _unread(self, kind):
        # The driver hands over every message at once, whichever kind is asked for.
        for entry in self.driver.get_log("browser"):
            self.console["errors" if entry.get("level") == "SEVERE" else "warnings"].append(entry["message"])
        unread, self.console[kind] = self.console[kind], []
        return unread

    def console_errors(self):
        return self._unread("errors")

    def console_warnings(self):
        """The console's messages other than errors (warnings, interventions, logs) since the last
        call."""
        return self._unread("warnings")


class WebKit(_Selenium):
    """WebKitGTK's MiniBrowser on the X server in DISPLAY, driven by WebKitWebDriver; at a whole
    `scale` other than 1, GTK's (GDK_SCALE), whose windows take that many of the X server's pixels
    to one of theirs."""

    name = "webkit"
    lacks = {"chords": "WebKitGTK's WebDriver releases a button held with another as if it were the left one, "
                       "and never releases the right one: it cannot press and release chords"}

    def __init__(self, scale=1):
        if scale != int(scale):
            raise ValueError("GTK scales windows by whole numbers only, not %g" % scale)
        self.scale = scale
        super().__init__()

    def _start(self):
        from selenium import webdriver
        if not os.environ.get("DISPLAY"):
            raise AssertionError("WebKit needs an X server: DISPLAY is not set")
        options = webdriver.WebKitGTKOptions()
        options.binary_location = _dying_with_parent(
            MINIBROWSER, self.folder, {"GDK_SCALE": str(int(self.scale))} if self.scale != 1 else None)
        # Without it the session never starts.
        options.add_argument("--automation")
        # One connection for every request: the driver never lets go of one that its client has
        # closed, and with a connection a request it runs out of open files (1024 in a login
        # session) within a group of tests, after which it answers nothing.
        return webdriver.WebKitGTK(executable_path=_dying_with_parent(WEBKITDRIVER, self.folder), options=options,
                                   keep_alive=True)


class Firefox(Browser):
    """Headless Firefox ESR, driven over WebDriver BiDi by puppeteer-core in a node process
    (firefox_bridge.js), which finds puppeteer-core in VELK_WEB_NODE_MODULES. With `touch`, its
    pointers are a touch screen's from the start, and a viewport can take real touch input
    (FirefoxTouchscreen). At a `scale` other than 1, its screen has that many device pixels to a
    CSS pixel (the preference layout.css.devPixelsPerPx): BiDi's own device pixel ratio changes
    only what the page is told, not the pixels it is drawn with."""

    name = "firefox"
    capabilities = frozenset({"console warnings", "touch", "chords"})

    def __init__(self, touch=False, scale=1):
        self.touch = touch
        self.scale = scale
        self.unanswered = None  # the request the bridge gave no answer to
        modules = os.environ.get("VELK_WEB_NODE_MODULES", "")
        if not os.path.isdir(os.path.join(modules, "puppeteer-core")):
            raise AssertionError("no puppeteer-core in VELK_WEB_NODE_MODULES=%r (the web tests' fixture "
                                 "installs it from tests/web/package-lock.json)" % modules)
        if not os.environ.get("DISPLAY"):
            raise AssertionError("Firefox has WebGL only with an X server: DISPLAY is not set")
        self.folder = tempfile.mkdtemp(prefix="velk-firefox-")
        at_exit(lambda: shutil.rmtree(self.folder, ignore_errors=True))
        env = dict(os.environ, NODE_PATH=modules)
        self.process = subprocess.Popen(["setpriv", "--pdeathsig", "KILL", NODE, FIREFOX_BRIDGE],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True)
        at_exit(self.close)
        self.answers = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.next_id = 0
        self.version = self._call("launch", executable=_dying_with_parent(FIREFOX, self.folder),
                                  profile=os.path.join(self.folder, "profile"),
                                  width=WINDOW[0], height=WINDOW[1], touch=touch, scale=scale)
        # The first tab keeps the window's viewport, whatever puppeteer's defaultViewport says.
        self.resize(*WINDOW)

    def _read(self):
        for line in self.process.stdout:
            self.answers.put(json.loads(line))
        self.answers.put(None)

    def _call(self, op, **args):
        if not self.process:
            raise AssertionError("Firefox has been closed")
        if self.unanswered:
            raise AssertionError("Firefox's bridge gave no answer to %s before %s" % (self.unanswered, op))
        self.next_id += 1
        self.process.stdin.write(json.dumps({"id": self.next_id, "op": op, "args": args}) + "\n")
        self.process.stdin.flush()
        while True:
            try:
                answer = self.answers.get(timeout=ANSWER)
            except queue.Empty:
                self.unanswered = op
                raise AssertionError("Firefox's bridge gave no answer in %g s to %s" % (ANSWER, op))
            if answer is None:
                raise AssertionError("Firefox's bridge ended (status %s) during %s" % (self.process.wait(), op))
            if answer.get("id") == self.next_id:
                break
        if "error" in answer:
            raise AssertionError("Firefox: %s: %s" % (op, answer["error"]))
        return answer.get("value")

    def navigate(self, url):
        self._call("navigate", url=url)

    def js(self, body, *args):
        return self._call("js", body=body, args=list(args))

    def keys(self, names):
        self._call("keys", chords=[chord(name) for name in names])

    def set_files(self, selector, paths):
        self._call("files", selector=selector, paths=list(paths))

    def pointer(self, actions):
        self._call("pointer", actions=[list(action) for action in actions])

    def resize(self, width, height):
        self._call("resize", width=width, height=height)

    def console_errors(self):
        return self._call("console")

    def console_warnings(self):
        """The console's messages other than errors since the last call."""
        return self._call("warnings")

    def close(self):
        if not self.process:
            return
        process = self.process
        if not _signalled and not self.unanswered and process.poll() is None:
            try:
                self._call("close")
            except AssertionError as error:
                print("velk-web: closing Firefox: %s" % error, file=sys.stderr)
        self.process = None
        try:
            process.stdin.close()
            process.wait(timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            process.kill()
            process.wait()
        process.stdout.close()


def open_browser(name=None, touch=False, scale=1):
    """A browser of the engine `name` (by default the engine this run tests). With `touch`, one
    that a touchscreen() will drive: only Firefox has to know that from its start. `scale`: its
    screen's device pixels to a CSS pixel."""
    name = name or engine()
    if name == "firefox":
        return Firefox(touch=touch, scale=scale)
    return {"chromium": Chromium, "webkit": WebKit}[name](scale=scale)


# ---------------------------------------------------------------------------------------------
# Frames.

class Frame:
    """A picture, RGB, rows from the top."""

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
        self.car_beyond = 0  # of those, pixels off by more than 1
        self.car = None      # pixels in the car's region, if it is known
        self.pixels = 0

    def __str__(self):
        text = "%d of %d pixels differ, %d by more than %d (%.3f %%), largest difference %d" % (
            self.differing, self.pixels, self.beyond, TOLERANCE, 100.0 * self.beyond / max(self.pixels, 1),
            self.largest)
        if self.car is not None:
            text += "; %d of the car's %d pixels differ, %d by more than 1" % (self.in_car, self.car, self.car_beyond)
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
                d.car_beyond += off > 1
    return d


def report(line):
    """A figure for a person to read: kept in VELK_WEB_REPORT if it is set (the test command's web
    stage says where), else printed. A line a frame and screen would bury a failure's own lines."""
    path = os.environ.get("VELK_WEB_REPORT")
    if not path:
        print(line, flush=True)
        return
    with open(path, "a") as f:
        f.write(line + "\n")


# ---------------------------------------------------------------------------------------------
# The page.

# Deflated in the page: the frame crosses to us in a third of the time.
_READ_FRAME = """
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
return new Response(new Blob([rgb]).stream().pipeThrough(new CompressionStream('deflate'))).arrayBuffer().then(buffer => {
    const z = new Uint8Array(buffer);
    let text = '';
    for (let i = 0; i < z.length; i += 0x8000)
        text += String.fromCharCode.apply(null, z.subarray(i, i + 0x8000));
    return [w, h, btoa(text)];
}, error => [0, 0, String(error)]);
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
return new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => done(window.velk ? window.velk.frames : 0))));
"""

# One call for the lot: a round trip to the browser for each entry would take seconds a menu.
_MENU_ENTRIES = """
return Array.from(document.querySelectorAll('#velk-menu .velk-menu-entry'))
    .filter(e => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden')
    .map(e => { const r = e.getBoundingClientRect(); return [e.textContent, [r.left, r.top, r.width, r.height]]; });
"""

_PAGE_ERRORS = "return window.velkTestErrors ? window.velkTestErrors.splice(0) : [];"


# What the page shows of the element a selector finds: its rectangle in the viewport, [left, top,
# right, bottom].
_RECT = """
const e = document.querySelector(arguments[0]);
if (!e) return null;
const r = e.getBoundingClientRect();
return [r.left, r.top, r.right, r.bottom];
"""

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
    """The page in a browser: loaded fresh by load(), driven with real input events. `query`: what
    its address asks for after the site's, such as "?pixels=800"."""

    def __init__(self, browser, site, query=""):
        self.browser, self.site, self.query = browser, site, query
        self.errors = []  # errors of pages left behind, for console_errors
        self.loaded = False

    def js(self, script, *args):
        return self.browser.js(script, *args)

    def load(self, first_frame=True, path=""):
        """Loads the page afresh, at `path` from the site's address; with first_frame, waits for
        its first frame and for it to be quiet."""
        self._keep_errors()
        address = self.site.url + path
        if self.query:
            address += ("&" + self.query[1:]) if "?" in address else self.query
        self.browser.navigate(address)
        self.loaded = True
        if first_frame:
            self.wait_until(lambda: self.frames() >= 1, "the first frame")
            self.quiet()

    def frames(self):
        return self.js("return window.velk ? window.velk.frames : 0")

    def ended(self):
        return bool(self.js("return !!(window.velk && window.velk.ended)"))

    def resize(self, width, height):
        self.browser.resize(width, height)

    @contextlib.contextmanager
    def scrollable(self):
        """The page loaded afresh in a viewport it does not fit, so that it could scroll."""
        self.resize(*SMALL_WINDOW)
        try:
            self.load()
            yield
        finally:
            self.resize(*WINDOW)

    def scrolled(self):
        return tuple(self.js("return [window.scrollX, window.scrollY]"))

    def still_scroll(self):
        """Waits for a scroll under way (engines animate the keys' scrolling) to end."""
        script = "return new Promise(done => requestAnimationFrame(() => requestAnimationFrame(" \
                 "() => done([window.scrollX, window.scrollY]))));"
        last = self.scrolled()
        deadline = time.monotonic() + PATIENCE
        while True:
            now = tuple(self.js(script))
            if now == last:
                return
            if time.monotonic() > deadline:
                raise AssertionError("the page never stopped scrolling")
            last = now

    def wait_until(self, condition, what, seconds=PATIENCE):
        deadline = time.monotonic() + seconds
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for " + what)
            time.sleep(0.01)

    def quiet(self):
        """Waits until every frame asked for so far has been drawn. A redisplay is an animation
        frame callback, registered before ours: two animation frames on, it has run (input that
        the browser holds for the next frame included)."""
        count = self.frames()
        deadline = time.monotonic() + PATIENCE
        while True:
            now = self.js(_TWO_FRAMES_ON)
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
        width, height, data = self.js(_READ_FRAME)
        if not width:
            raise AssertionError("the frame could not be read: " + data)
        return Frame(width, height, zlib.decompress(base64.b64decode(data)))

    # Input: keys go to the element that has the focus, as a person's would.
    def press(self, name, times=1):
        self.browser.keys([name] * times)

    def key(self, name, times=1):
        self.after_frame(lambda: self.press(name, times), "%s x%d" % (name, times))

    def canvas_origin(self):
        """Where the canvas is in the viewport, and the CSS pixels of one of its own across and down."""
        return tuple(self.js("const c = document.getElementById('canvas'), r = c.getBoundingClientRect();"
                             "return [r.left, r.top, r.width / c.width, r.height / c.height];"))

    def at(self, col, row, origin=None):
        """Where a canvas pixel is in the viewport, to a whole CSS pixel."""
        x, y, across, down = origin or self.canvas_origin()
        return int(round(x + col * across)), int(round(y + row * down))

    def move(self, col, row, button="left", down=None, origin=None):
        """The pointer to a canvas pixel, then the button down (down=True) or up (False)."""
        actions = [("move",) + self.at(col, row, origin)]
        if down is not None:
            actions.append(("down" if down else "up", button))
        self.browser.pointer(actions)

    def hover(self, x, y):
        self.browser.pointer([("move", x, y)])

    def click_at(self, x, y, button="left"):
        """A click at a point of the viewport."""
        self.browser.pointer([("move", x, y), ("down", button), ("up", button)])

    def right_click(self, col, row):
        self.click_at(*self.at(col, row), button="right")

    def drag(self, col, row, steps):
        """Left button down at a canvas point, then one motion a step, each one a frame, to the
        right (and a little up and down), as the Linux program is driven: a canvas pixel a step,
        or a CSS pixel where that is more."""
        origin = self.canvas_origin()
        step = math.ceil(1 / origin[2] - 1e-9)
        self.move(col, row, "left", True, origin)
        for i in range(1, steps + 1):
            self.after_step(lambda: self.move(col + step * i, row - step * (i % 3), origin=origin), "drag step %d" % i)
        self.move(col + step * steps, row - step * (steps % 3), "left", False, origin)
        self.quiet()

    def after_step(self, act, what):
        before = self.frames()
        act()
        self.wait_until(lambda: self.frames() > before, "a frame after " + what)

    # The menu.
    def menu_entries(self):
        """The menu entries shown now: (label, (left, top, width, height)), in the page's order."""
        return [(label, tuple(rect)) for label, rect in self.js(_MENU_ENTRIES)]

    def entry(self, label):
        """Where the entry `label` is shown: (left, top, width, height)."""
        entries = self.menu_entries()
        for text, rect in entries:
            if text == label:
                return rect
        raise AssertionError("no menu entry %r among %r" % (label, [t for t, _ in entries]))

    def click_entry(self, label):
        left, top, width, height = self.entry(label)
        self.click_at(int(left + width / 2), int(top + height / 2))

    def close_menu(self):
        """Closes the menu with Esc, if one is open: a case that left it open spoils no other."""
        if self.menu_entries():
            self.press("Escape")
            self.wait_until(lambda: not self.menu_entries(), "Esc to close the menu")

    def choose(self, *labels, col=300, row=300):
        """Right click, then the entries one after another (a submenu opens on its click)."""
        self.right_click(col, row)
        self.wait_until(lambda: self.menu_entries(), "the menu to open")
        for label in labels:
            self.click_entry(label)

    # Files, the log, the console.
    def drop(self, name, data):
        self.js(_DROP, name, base64.b64encode(data).decode())

    def log_lines(self):
        return self.js(_LOG_LINES)

    def status(self):
        return self.js("const s = document.getElementById('velk-status'); return s ? s.textContent : null;")

    def _keep_errors(self):
        if self.loaded:
            self.errors += self.js(_PAGE_ERRORS)

    def console_errors(self):
        """Errors since the last call: those the pages recorded and those of the engine's console."""
        self._keep_errors()
        errors, self.errors = self.errors + self.browser.console_errors(), []
        return errors

    # Screens of any size, the keyboard's menu and the file chooser. Elements by CSS selectors.
    def rect_of(self, selector):
        """Where the page shows an element: [left, top, right, bottom] in the viewport."""
        rect = self.js(_RECT, selector)
        if rect is None:
            raise AssertionError("the page has no %s" % selector)
        return rect

    def canvas_point(self, col, row):
        """The viewport's point (CSS pixels, with fractions) at the centre of a pixel of the canvas's
        own, however large the page shows the canvas."""
        left, top, right, bottom = self.rect_of("#canvas")
        width, height = self.buffer()
        return (left + (col + 0.5) * (right - left) / width, top + (row + 0.5) * (bottom - top) / height)

    def buffer(self):
        """The canvas's drawing buffer: its own pixels across and down."""
        return tuple(self.js("const c = document.getElementById('canvas'); return [c.width, c.height];"))

    def centre_of(self, selector):
        left, top, right, bottom = self.rect_of(selector)
        return (left + right) / 2, (top + bottom) / 2

    def click_on(self, selector):
        x, y = self.centre_of(selector)
        self.click_at(int(x), int(y))

    def entry_centre(self, label):
        left, top, width, height = self.entry(label)
        return left + width / 2, top + height / 2

    @staticmethod
    def control(name):
        """The selector of the on-screen key for a key of the program's (by the names of CONTROLS)."""
        return '#velk-touch button[data-key="%s"]' % CONTROLS[name]

    def menu_boxes(self):
        """The open menus' rectangles, the main menu first, and the viewport's width and height."""
        return self.js(_MENU_BOXES)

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
        self.browser.set_files("#velk-file", [path])


# ---------------------------------------------------------------------------------------------
# Touch screens: Chromium's emulation through its DevTools protocol, Firefox's real touch input, and
# the page's own touch events elsewhere (touchscreen() picks).

class Touchscreen:
    """A phone's or tablet's screen and one finger, in Chromium's emulation through its DevTools
    protocol (the Emulation and Input domains). Points are the viewport's CSS pixels, with fractions.
    Skips the test in an engine without "cdp"."""

    cannot = {}  # what this screen cannot do (see touchscreen)

    def __init__(self, browser):
        browser.require("cdp")
        self.cdp = browser.cdp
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

    def show_bars(self, height):
        """The browser's bars shown, `height` CSS pixels of the screen, as a phone's come and go:
        the small viewport (100svh, and the page's own height) that much shorter than the large one
        (100vh), until the next load."""
        self.cdp("Emulation.setSmallViewportHeightDifferenceOverride", {"difference": height})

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

    def quick_tap(self, x, y):
        """A tap the browser plays out itself, 50 ms long whatever the load: as two calls, a busy
        machine could hold the finger down long enough for a held key to start repeating."""
        self.cdp("Input.synthesizeTapGesture", {"x": x, "y": y, "duration": 50, "gestureSourceType": "touch"})

    def require(self, what):
        """Skips the test (or subtest) where this screen cannot do `what`, one of `cannot`: "narrow"
        is the width of the screen emulated last."""
        if what in self.cannot:
            raise unittest.SkipTest(self.cannot[what])


class FingerSequences(Touchscreen):
    """A touch screen whose finger is a sequence of actions, ("down", x, y), ("move", x, y) and
    ("up",), that `fingers` hands to the browser in one request, played out at once: a tap is
    down and up in one."""

    def desktop(self):
        self.emulate(WINDOW[0], WINDOW[1], 1, mobile=False)

    def fingers(self, *actions):
        raise NotImplementedError

    def down(self, x, y):
        self.fingers(("down", x, y))
        self.touching = True

    def move(self, x, y):
        self.fingers(("move", x, y))

    def up(self):
        self.fingers(("up",))
        self.touching = False

    def tap(self, x, y):
        self.fingers(("down", x, y), ("up",))

    quick_tap = tap


class FirefoxTouchscreen(FingerSequences):
    """A phone's screen and one finger in Firefox: the viewport's size, scale and touch through
    puppeteer (WebDriver BiDi), and the finger as real touch input, which Firefox turns into the
    page's pointer and touch events (but does not scroll or zoom with: see `cannot`). The browser
    must have been opened with touch (open_browser), which makes its pointers coarse: the on-screen
    keys show on the desktop's screen too."""

    cannot = {
        "bars": "Firefox has no browser bars that come and go in a viewport its driver sets",
        "fractions": "Firefox puts a touch point on a whole CSS pixel",
        "scrolling": "Firefox hands WebDriver BiDi's touch input to the page without the part of it that "
                     "scrolls and zooms (no scroll and no pointercancel, whatever the page's touch-action)",
    }

    def __init__(self, browser):
        browser.require("touch")
        if not browser.touch:
            raise AssertionError("Firefox was opened without touch: open_browser(touch=True)")
        self.browser = browser
        self.touching = False

    def emulate(self, width, height, scale, mobile=True):
        self.browser._call("emulate", width=width, height=height, scale=scale, touch=mobile)

    def fingers(self, *actions):
        self.browser._call("touch", actions=[list(action) for action in actions])


# A finger as the page's own events, for an engine whose driver has none to give: pointer events
# of pointerType "touch", to the element under the finger or to the one that captured it, with the
# browser's own follow-ups: the capture let go after the lift, and a click for a tap (a lift soon
# after the press, where it went down, on the same element). The engine lets a page capture only a
# pointer it knows to be down, which this one is not: an element the page asks to capture it is
# taken as having done so. arguments[0]: the actions, as PageTouchscreen.fingers takes them;
# arguments[1]: the pointer's id.
_FINGER = """
const [actions, id] = arguments;
let f = window.velkTestFinger;
if (!f) {
    f = window.velkTestFinger = {down: null};
    const capture = Element.prototype.setPointerCapture, release = Element.prototype.releasePointerCapture;
    Element.prototype.setPointerCapture = function (pointer) {
        if (pointer === id && f.down)
            f.down.captor = this;
        return capture.apply(this, arguments);
    };
    Element.prototype.releasePointerCapture = function (pointer) {
        if (pointer === id && f.down && f.down.captor === this)
            f.down.captor = null;
        return release.apply(this, arguments);
    };
}
function fire(type, target, x, y, buttons) {
    target.dispatchEvent(new PointerEvent(type, {
        bubbles: true, cancelable: type !== 'lostpointercapture', composed: true,
        view: window, pointerId: id, pointerType: 'touch', isPrimary: true, width: 1, height: 1,
        pressure: buttons ? 0.5 : 0, clientX: x, clientY: y, screenX: x, screenY: y,
        button: type === 'pointermove' || type === 'lostpointercapture' ? -1 : 0, buttons: buttons}));
}
for (const [kind, x, y] of actions) {
    if (kind === 'down') {
        const target = document.elementFromPoint(x, y);
        f.down = {target: target, captor: null, x: x, y: y, at: performance.now(), moved: false, last: [x, y]};
        fire('pointerdown', target, x, y, 1);
    } else if (kind === 'move') {
        f.down.moved = f.down.moved || Math.hypot(x - f.down.x, y - f.down.y) > 10;
        f.down.last = [x, y];
        fire('pointermove', f.down.captor || document.elementFromPoint(x, y), x, y, 1);
    } else {
        const down = f.down, [lx, ly] = down.last, captor = down.captor;
        const target = captor || document.elementFromPoint(lx, ly);
        fire('pointerup', target, lx, ly, 0);
        f.down = null;
        if (captor)
            fire('lostpointercapture', captor, lx, ly, 0);
        if (!down.moved && performance.now() - down.at < 500 && target === down.target)
            target.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true, composed: true,
                view: window, detail: 1, clientX: lx, clientY: ly, screenX: lx, screenY: ly}));
    }
}
"""


class PageTouchscreen(FingerSequences):
    """A phone's screen and one finger for an engine whose driver can emulate neither (WebKitGTK's
    WebKitWebDriver turns touch actions into the mouse's, and its pointer is never coarse): the
    viewport sized as the screen, the page's own rules for coarse pointers in force
    (COARSE_POINTER_SCRIPT, in pages loaded from then on), and the finger as pointer events the
    page is sent (_FINGER). What the browser itself does with a finger, scrolling or zooming the page
    under it, does not happen; a CSS pixel stays one device pixel, and the window may not get as
    narrow as a phone (see `cannot`)."""

    # The mouse's pointer: the one pointer the engine has, and the one whose capture it allows.
    FINGER_ID = 1

    def __init__(self, browser, site):
        self.browser, self.site = browser, site
        self.touching = False
        self.cannot = {
            "bars": "%s has no browser bars that come and go under its driver" % browser.name,
            "scale": "%s's driver cannot set the device pixels to a CSS pixel" % browser.name,
            "scrolling": "a finger in %s is events sent to the page, which the browser neither scrolls nor zooms "
                         "with, whatever the page's touch-action" % browser.name,
            "fractions": "%s takes only whole CSS pixels for a pointer event the page is sent" % browser.name,
        }

    def emulate(self, width, height, scale, mobile=True):
        self.browser.resize(width, height)
        shown = self.browser.js("return window.innerWidth")
        self.cannot.pop("narrow", None)
        if shown > width:
            self.cannot["narrow"] = ("%s's window is never narrower than %d CSS pixels, where the screen is %d"
                                     % (self.browser.name, shown, width))
        if mobile and COARSE_POINTER_SCRIPT not in self.site.first_scripts:
            self.site.first_scripts.append(COARSE_POINTER_SCRIPT)
        elif not mobile and COARSE_POINTER_SCRIPT in self.site.first_scripts:
            self.site.first_scripts.remove(COARSE_POINTER_SCRIPT)

    def fingers(self, *actions):
        self.browser.js(_FINGER, [list(action) for action in actions], self.FINGER_ID)


def touchscreen(browser, site):
    """The touch screen that `browser` can give: Chromium's emulation, Firefox's (a browser opened
    with touch) or the page's own events; see each one's `cannot` for what it cannot do."""
    if "cdp" in browser.capabilities:
        return Touchscreen(browser)
    if "touch" in browser.capabilities:
        return FirefoxTouchscreen(browser)
    return PageTouchscreen(browser, site)


# ---------------------------------------------------------------------------------------------
# Accessibility.

# axe-core's run over the whole page as it is, every rule in force: the best practices and the
# rules still marked experimental too. Each violation as "rule (impact): what it says: where".
_AXE_RUN = """
const rules = {};
for (const rule of axe.getRules())
    rules[rule.ruleId] = {enabled: true};
return axe.run(document, {rules: rules, resultTypes: ['violations']}).then(results =>
    results.violations.map(v => v.id + ' (' + v.impact + '): ' + v.help + ': ' +
        v.nodes.map(n => n.target.join(' ')).join(', ')));
"""


def accessibility_violations(page):
    """What axe-core (npm's, in VELK_WEB_NODE_MODULES) finds wrong with the page as it is now."""
    path = os.path.join(os.environ.get("VELK_WEB_NODE_MODULES", ""), "axe-core", "axe.min.js")
    if not os.path.isfile(path):
        raise AssertionError("no axe-core in VELK_WEB_NODE_MODULES (the web tests' fixture installs it "
                             "from tests/web/package-lock.json)")
    if not page.js("return !!window.axe"):
        with open(path, encoding="utf-8") as f:
            page.js(f.read())
    return page.js(_AXE_RUN)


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


# ---------------------------------------------------------------------------------------------
# Screens of other sizes, screenshots, and the app.

def set_screen(browser, width, height):
    """A window whose viewport is width x height CSS pixels, on a screen without touch. In Chromium
    the size is emulated, so that it may be larger than the X server's screen."""
    if "cdp" in browser.capabilities:
        browser.cdp("Emulation.setTouchEmulationEnabled", {"enabled": False})
        browser.cdp("Emulation.setDeviceMetricsOverride",
                    {"width": width, "height": height, "deviceScaleFactor": browser.scale, "mobile": False})
        return
    browser.resize(width, height)


def window_screen(browser):
    """Back to the test window (WINDOW), after set_screen."""
    if "cdp" in browser.capabilities:
        Touchscreen(browser).desktop()
    browser.resize(*WINDOW)


def screenshot(browser, path):
    """What the page shows, as a PNG, where the engine can take one of the viewport (Chromium);
    returns the path, or None."""
    if "cdp" not in browser.capabilities:
        return None
    shot = browser.cdp("Page.captureScreenshot", {"format": "png"})
    with open(path, "wb") as f:
        f.write(base64.b64decode(shot["data"]))
    return path


# Where the page shows what must stay in view, [left, top, right, bottom] in the viewport (null for
# what it does not show), the window's size, the viewport (less any scroll bar) and how far the
# document reaches.
LAYOUT_SCRIPT = """
const rect = e => {
    if (!e || !e.getClientRects().length) return null;
    const r = e.getBoundingClientRect();
    return [r.left, r.top, r.right, r.bottom];
};
const one = s => rect(document.querySelector(s));
return {
    canvas: one('#canvas'), status: one('#velk-status'), log: one('#velk-log'),
    keys: Array.from(document.querySelectorAll('#velk-touch button'), b => [b.dataset.key, rect(b)]),
    controls: one('#velk-controls'), help: one('#velk-help-button'),
    window: [window.innerWidth, window.innerHeight],
    viewport: [document.documentElement.clientWidth, document.documentElement.clientHeight],
    document: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
    scrolled: [window.scrollX, window.scrollY],
};
"""

# The service worker and its caches, as the page sees them: whether a worker is active, and the
# caches' names. It opens none of them: a cache the page opened just after a new worker deleted it
# would be there again, empty (which WebKit showed, at times, as the old build's cache never going).
APP_STATE_SCRIPT = """
return (async () => {
    if (!('serviceWorker' in navigator) || !window.caches) return null;
    const registration = await navigator.serviceWorker.getRegistration();
    return {active: !!(registration && registration.active && registration.active.state === 'activated'),
            controlled: !!navigator.serviceWorker.controller, caches: await caches.keys()};
})();
"""

# The files a cache holds (paths from the site's root), arguments[0] its name; null where there is
# no such cache. Opening it makes it, so only for one no worker is about to delete.
CACHED_FILES_SCRIPT = """
return (async () => {
    if (!(await caches.has(arguments[0]))) return null;
    const requests = await (await caches.open(arguments[0])).keys();
    return requests.map(r => new URL(r.url).pathname.slice(1)).sort();
})();
"""

"""The web version in a browser engine (velk_web.py), driven with real input events: its frames against
the Linux program's after the same input, the menu, ending, dropped bitmaps and the page itself; the
menu from the keyboard and bitmaps given through the file chooser; a phone's screen and finger, as
each engine can give them (velk_web.touchscreen); desktops' screens of every size and full screen;
and the page as an app, installable and started without the network.

Run by ctest (label web), one test a group and engine, with VELK_WEB_ENGINE naming the engine,
VELK_WEB_DIR the built site and VELK_LINUX_FRAMES the program that grabs the Linux frames, which
needs an X server in DISPLAY. An engine not in VELK_WEB_ENGINES (if that is set) is skipped.
"""

import json
import math
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import velk_web
from velk_web import MAIN_MENU, SIZE, VIEW_MENU, Page, Site, bmp24, compare, linux_frames, report

ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets")
SITE = None


def setUpModule():
    global SITE
    try:
        SITE = velk_web.site_dir()
    except velk_web.NoSite as error:
        raise unittest.SkipTest(str(error))
    if velk_web.engine() not in velk_web.wanted_engines():
        raise unittest.SkipTest("velk-web: %s is not in VELK_WEB_ENGINES" % velk_web.engine())


class Car:
    """Where the arrow keys put the car, in double, as the program moves it: turned `yaw` degrees
    to its left, at (x, 0, z)."""

    def __init__(self):
        self.yaw, self.x, self.z = 0.0, 0.0, 0.0

    def heading(self):
        a = math.radians(self.yaw)
        return math.cos(a), -math.sin(a)

    def drive(self, distance, times):
        for _ in range(times):
            hx, hz = self.heading()
            self.x, self.z = self.x + distance * hx, self.z + distance * hz

    def turn(self, degrees, times):
        for _ in range(times):
            self.yaw += degrees
            self.drive(0.1, 1)

    def world(self, lx, ly, lz):
        a = math.radians(self.yaw)
        hx, hz = self.heading()
        rx, rz = math.sin(a), math.cos(a)
        return (self.x + lx * hx + lz * rx, ly, self.z + lx * hz + lz * rz)

    def view(self, eye, ref):
        """The frame step's geometry: the car and a camera, for the car's mask."""
        return (self.yaw, self.x, self.z) + tuple(eye) + tuple(ref)


class WebCase(unittest.TestCase):
    """One browser for the group; the page loaded afresh for each test, and its console checked."""

    touch = False  # whether the group drives a touch screen (velk_web.touchscreen)
    query = ""  # what the page's address asks for

    @classmethod
    def setUpClass(cls):
        cls.site = Site(SITE)
        cls.browser = velk_web.open_browser(touch=cls.touch)
        cls.page = Page(cls.browser, cls.site, cls.query)
        cls.workdir = tempfile.mkdtemp(prefix="velk-web-")
        velk_web.at_exit(lambda: shutil.rmtree(cls.workdir, ignore_errors=True))

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.site.close()
        shutil.rmtree(cls.workdir, ignore_errors=True)

    def setUp(self):
        self.page.load()

    def tearDown(self):
        self.assertEqual(self.page.console_errors(), [], "the browser's console shows errors")

    def keep(self, frame, name):
        """Keeps a frame for a person to look at, beside the report, and says where."""
        folder = os.path.dirname(os.environ.get("VELK_WEB_REPORT", "")) or self.workdir
        path = os.path.join(folder, name + ".ppm")
        frame.write_ppm(path)
        return path

    def inside(self, what, rect, viewport):
        self.assertIsNotNone(rect, "%s is not shown" % what)
        left, top, right, bottom = rect
        width, height = viewport
        self.assertTrue(-0.5 <= left and -0.5 <= top and right <= width + 0.5 and bottom <= height + 0.5,
                        "%s at %r is not inside the %d x %d viewport" % (what, rect, width, height))

    def assert_fits(self, name, width, height, side, touch, bars=0):
        """The page loaded on the screen the browser has now, of width x height CSS pixels, with a
        message: the whole picture (square, `side` on a side), the status line, the
        messages and, on a touch screen, every on-screen key off the picture, all in view without
        scrolling, none of them lying on another, and the page no wider than the screen. With
        `bars`, the browser's bars are shown over that many pixels of the screen's height, and the
        picture must be in the rest, the small viewport. (Chromium's emulation shortens only that:
        the parts of the page that are fixed to the screen's edges, the keys and the text beside the
        picture, stay in the whole window there, where a phone moves them with its bars.) Reports
        the figures, with a screenshot where the engine takes one."""
        page = self.page
        page.load()
        if bars:
            self.screen.show_bars(bars)
        lines = page.log_lines()
        page.drop("photo.bmp", _solid((255, 0, 0)))
        page.wait_until(lambda: len(page.log_lines()) > len(lines), "a line on the page", 10)
        at = page.js(velk_web.LAYOUT_SCRIPT)
        small = at["viewport"]
        viewport = [small[0], small[1] + bars]
        self.assertEqual(at["scrolled"], [0, 0])
        self.assertLessEqual(at["document"][0], viewport[0], "the page is wider than the screen")
        left, top, right, bottom = at["canvas"]
        self.assertEqual(at["window"], [width, height], "the window")
        self.inside("the picture", at["canvas"], small)
        self.assertAlmostEqual(bottom - top, right - left, delta=0.5, msg="the picture is not square")
        # A larger picture would leave less room than the page keeps for what stays in view with
        # it, a smaller one more than it needs; never wider than the viewport less the page's
        # margins, of which a scroll bar takes some where the text under the picture scrolls.
        self.assertAlmostEqual(right - left, min(side, viewport[0] - 16), delta=0.5,
                               msg="the picture's side, where the page's layout gives it %g" % side)
        self.inside("the status line", at["status"], viewport)
        self.inside("the messages", at["log"], viewport)
        shown = [key for key, rect in at["keys"] if rect]
        if touch:
            self.assertEqual(sorted(shown), sorted(velk_web.CONTROLS.values()), "on-screen keys shown")
            # What must stay in view beside the keys, and the keys themselves, two at a time.
            others = [("the picture", at["canvas"]), ("the status line", at["status"]), ("the messages", at["log"])]
            if at["help"]:
                others.append(("the help button", at["help"]))
            for i, (key, rect) in enumerate(at["keys"]):
                self.inside("the on-screen key %s" % key, rect, viewport)
                for what, other in others + [("the on-screen key %s" % k, r) for k, r in at["keys"][:i]]:
                    self.assertTrue(rect[0] >= other[2] - 0.5 or rect[2] <= other[0] + 0.5 or
                                    rect[1] >= other[3] - 0.5 or rect[3] <= other[1] + 0.5,
                                    "the on-screen key %s at %r lies on %s at %r" % (key, rect, what, other))
        else:
            self.assertEqual(shown, [], "on-screen keys on a screen without touch")
        folder = os.path.dirname(os.environ.get("VELK_WEB_REPORT", "")) or self.workdir
        shot = velk_web.screenshot(self.browser, os.path.join(
            folder, "layout-%s-%dx%d%s.png" % (self.browser.name, width, height, "-bars" if bars else "")))
        report("velk-web: layout, %s, %s (%d x %d%s%s): the picture %g x %g at (%g, %g), all of it in view; "
               "%s; the page %g high%s" % (
                   self.browser.name, name, width, height, ", touch" if touch else "",
                   ", %d px of bars" % bars if bars else "", right - left,
                   bottom - top, left, top, "the keys in view off it" if touch else "no keys",
                   at["document"][1], "; " + shot if shot else ""))

    def assert_like_linux(self, name, browser, linux, car_mask=None, goals=None):
        """The frames agree as the engine's goal says (in GOALS, unless `goals` is given)."""
        engine = self.browser.name
        goal = (goals or GOALS)[engine]
        d = compare(linux, browser, car_mask)
        report("velk-web: pixels, %s, %s: %s" % (engine, name, d))
        if not goal.met(d):
            slug = "".join(c if c.isalnum() else "-" for c in "%s-%s" % (engine, name))
            self.fail("%s in %s: %s (goal: %s); the frames: %s, %s" % (
                name, engine, d, goal, self.keep(browser, "web-" + slug), self.keep(linux, "linux-" + slug)))


class Goal:
    """How near an engine's frames must come to the Linux program's, as shares: of all pixels, those
    off by more than 2 in a channel and those off at all; of the car's pixels, those off at all and
    those off by more than 1."""

    def __init__(self, beyond, differing, car, car_beyond):
        self.beyond, self.differing, self.car, self.car_beyond = beyond, differing, car, car_beyond

    def met(self, d):
        car = d.car or 1
        return (d.beyond <= self.beyond * d.pixels and d.differing <= self.differing * d.pixels
                and d.in_car <= self.car * car and d.car_beyond <= self.car_beyond * car)

    def __str__(self):
        return ("at most %g %% of the pixels off by more than 2 and %g %% off at all; %g %% of the car's "
                "pixels off, %g %% by more than 1" % (100 * self.beyond, 100 * self.differing, 100 * self.car,
                                                      100 * self.car_beyond))


# Set from what each engine measured (docs/testing.md has the figures). All three pick a neighbouring
# grass texel near the horizon here and there (up to 0.05 % of the pixels). Chromium draws through
# ANGLE on lavapipe, and the car comes out as on Linux to the bit; Firefox draws with llvmpipe, as the
# Linux program does, and once in a while a car pixel is off, by 1 or, where the ground near the
# horizon shows through the car's region, by more (1 of 49,475 after the on-screen keys' l and ten
# Right). WebKit draws through ANGLE on llvmpipe and its shaders come out a little differently: up to
# 12 % of the pixels, the car's included, are off by 1, and now and then one of the car's by more (1
# of 70,745 after the on-screen keys' u and ten Up).
GOALS = {
    "chromium": Goal(beyond=0.001, differing=0.002, car=0, car_beyond=0),
    "firefox": Goal(beyond=0.001, differing=0.002, car=0.0001, car_beyond=0.0001),
    "webkit": Goal(beyond=0.001, differing=0.15, car=0.15, car_beyond=0.0001),
}
# In windows of other sizes Chromium's car, too, has a pixel now and then where a neighbouring texel
# of the car's sheet, one lighter or darker, is picked (3 of 69,871 at 1122 x 1122), or where the
# ground shows through the car's region (1 of 50,873 after a drag at 1282 x 1282): its goal is
# Firefox's.
OTHER_SIZES_GOALS = dict(GOALS, chromium=GOALS["firefox"])


def _walk(page, steps, key=None, give=None):
    """Does the steps in the browser, as linux_frames.cpp does them in the Linux program, and
    returns the frames they ask for. `key(name, times)` and `give(name, data)` press keys and give
    files another way than the keyboard and a drop."""
    frames = []
    for step in steps:
        kind = step[0]
        if kind == "key":
            (key or page.key)(step[1], step[2])
        elif kind == "menu":
            labels = [MAIN_MENU[step[1]]] + ([VIEW_MENU[step[3]]] if len(step) > 3 else [])
            page.after_frame(lambda: page.choose(*labels), "choosing " + " / ".join(labels))
        elif kind == "drag":
            page.drag(step[1], step[2], step[3])
        elif kind == "file":
            with open(step[2], "rb") as f:
                (give or page.drop)(step[3] if len(step) > 3 else step[1], f.read())
        elif kind == "frame":
            frames.append(page.frame())
    return frames


def _linux_steps(steps):
    # A dropped file's name as the browser got it is the browser's business.
    return [step[:3] if step[0] == "file" else step for step in steps]


def menu_step(*labels):
    """A menu step by labels: the main menu's entry, then the submenu's."""
    step = ("menu", MAIN_MENU.index(labels[0]), len(MAIN_MENU))
    if len(labels) > 1:
        step += (VIEW_MENU.index(labels[1]), len(VIEW_MENU))
    return step


class Pixels(WebCase):
    def test_frames_are_the_linux_programs_after_the_same_input(self):
        start_eye, origin = (3, 1, 7), (0, 0, 0)
        car = Car()
        steps = [("frame", car.view(start_eye, origin))]
        names = ["the first frame"]

        steps.append(("key", "Down", 20))
        car.drive(-0.1, 20)
        steps.append(("frame", car.view(start_eye, origin)))
        names.append("after 20 Down")

        steps += [("key", "f", 1), ("key", "Left", 40)]
        car.turn(0.7, 40)
        behind, look = car.world(-4, 1, 1), car.world(1, 1, 1)
        steps.append(("frame", car.view(behind, look)))
        names.append("after f and 40 Left")

        # Fifty steps right of the press point move the rig 50 x 0.02 along x; the camera keeps
        # looking at the car.
        steps += [menu_step(" View Transformations ", " Translate x "), ("drag", 200, 600, 50)]
        steps.append(("frame", car.view((behind[0] + 1, behind[1], behind[2]), look)))
        names.append("after Translate x and a 50-step drag")

        report("velk-web: %s %s draws WebGL with %s" % (self.browser.name, self.browser.version,
                                                         self.browser.renderer()))
        linux = linux_frames(steps, self.workdir)
        web = _walk(self.page, steps)
        for name, (frame, mask), browser in zip(names, linux, web):
            with self.subTest(name):
                self.assert_like_linux(name, browser, frame, mask)

    def test_a_redraw_that_only_moves_the_car_makes_no_buffer_and_uploads_nothing(self):
        # Each draw of a frame keeps its vertices in a buffer of its own from one frame to the next;
        # the arrows move the car by its matrices alone. Buffers made anew at every frame would go
        # on growing the GPU's memory, frame after frame, with every frame still right.
        page = self.page
        self.site.first_scripts.append(velk_web.GL_CALLS_SCRIPT)
        try:
            page.load()
        finally:
            self.site.first_scripts.remove(velk_web.GL_CALLS_SCRIPT)
        counts = page.js("return Object.assign({}, velkTestGL)")
        self.assertTrue(counts["createBuffer"] and counts["bufferData"],
                        "the first frame made and filled no buffer: the page's WebGL calls were not counted (%r)" % counts)
        page.js("for (const name in velkTestGL) velkTestGL[name] = 0;")
        frames = page.frames()
        for key in ["Up", "Left", "Down", "Right"]:
            page.key(key, 2)
        self.assertGreaterEqual(page.frames() - frames, 4, "the keys drew no frames")
        self.assertEqual(page.js("return velkTestGL"), {"createBuffer": 0, "bufferData": 0, "bufferSubData": 0},
                         "%d frames that moved only the car made buffers or uploaded vertices" % (page.frames() - frames))


# What the program gets of the mouse's buttons, in `velkButtons`: [button, down] for each. The
# program's entry may replace itself at its first call, as the build's exports do.
_BUTTONS_GOT = """
window.velkButtons = [];
let button = Module._velk_web_button;
Object.defineProperty(Module, '_velk_web_button', {
    configurable: true,
    get: () => function (which, down) {
        velkButtons.push([which, down]);
        return button.apply(this, arguments);
    },
    set: value => { button = value; },
});
"""


class Menu(WebCase):
    def shown(self):
        return [label for label, _ in self.page.menu_entries()]

    def test_both_levels_show_the_programs_entries_under_the_pointer_on_a_scrolled_page(self):
        page = self.page
        with page.scrollable():
            page.js("window.scrollTo(0, 100)")
            page.wait_until(lambda: page.scrolled() == (0, 100), "the page to scroll")
            page.right_click(300, 300)
            page.wait_until(self.shown, "the menu to open")
            self.assertEqual(self.shown(), MAIN_MENU)
            x, y = page.at(300, 300)
            left, top = page.js("const r = document.getElementById('velk-menu').getBoundingClientRect();"
                                "return [r.left, r.top];")
            self.assertLessEqual(abs(left - x) + abs(top - y), 16, "the menu opens where the pointer is")

            # The keys are the menu's: they scroll nothing under it.
            for key in ["Down", "PageDown", "End", "Up", "Home"]:
                page.press(key)
            page.quiet()
            self.assertEqual(page.scrolled(), (0, 100), "keys scrolled the page under the menu")

            # Hovering the submenu's entry opens it.
            left, top, _, height = page.entry(MAIN_MENU[1])
            page.hover(int(left + 5), int(top + height / 2))
            page.wait_until(lambda: any(label in VIEW_MENU for label in self.shown()), "the submenu to open")
            self.assertEqual([label for label in self.shown() if label not in MAIN_MENU], VIEW_MENU)
            page.press("Escape")

    def test_escape_or_a_click_elsewhere_closes_it_and_chooses_nothing(self):
        page = self.page

        def click_outside():
            # Below the canvas, on the page.
            x, y = page.at(SIZE // 2, SIZE + 20)
            page.click_at(x, y)

        for name, close in [("Escape", lambda: page.press("Escape")), ("a click elsewhere", click_outside)]:
            with self.subTest(name):
                before = page.frame()
                page.right_click(300, 300)
                page.wait_until(self.shown, "the menu to open")
                page.click_entry(MAIN_MENU[1])
                close()
                page.wait_until(lambda: not self.shown(), "the menu to close")
                page.quiet()
                self.assertFalse(page.ended(), "closing the menu ended the program")
                page.key("Home")
                self.assertEqual(compare(before, page.frame()).differing, 0, "closing the menu changed the scene")

    def test_every_entry_does_what_it_does_on_linux(self):
        view = " View Transformations "
        steps, names, visible = [], [], []
        # Each drag mode, then what it did to the picture. Right of the press point every step is
        # positive; the rotations turn by -0.5 degrees a step. Ten steps of the clipping planes
        # show nothing: nothing is that near, and the fog hides what is that far.
        for label, shows in [(" Rotate x ", True), (" Rotate y ", True), (" Rotate z", True), (" Translate x ", True),
                             (" Translate y ", True), (" Translate z", True), (" Angle ", True),
                             (" Clipping Near ", False), (" Clipping Far ", False)]:
            steps += [menu_step(view, label), ("drag", 150, 500, 10), ("frame",)]
            names.append("%s, 10 steps" % label.strip())
            visible.append(shows)
        # The camera entries act at the next arrow key (or any special key, such as Home).
        for labels, keys, name in [((view, " Follow Car "), [("Home", 1)], "Follow Car, Home"),
                                   ((view, "Stop Follow Car "), [("Up", 15)], "Stop Follow Car, 15 Up"),
                                   ((" Reset ",), [], "Reset"),
                                   ((view, " Follow Behind Car"), [("Left", 10)], "Follow Behind Car, 10 Left"),
                                   ((view, "Stop Follow Car "), [("Up", 10)], "Stop Follow Car again, 10 Up"),
                                   ((view, " Follow Car "), [("Home", 1)], "Follow Car again: riding behind")]:
            steps.append(menu_step(*labels))
            steps += [("key", key, times) for key, times in keys]
            steps.append(("frame",))
            names.append(name)
            visible.append(True)

        linux = linux_frames(steps, self.workdir)
        before = self.page.frame()
        web = _walk(self.page, steps)
        for name, (frame, _), browser, previous, shows in zip(names, linux, web, [before] + web, visible):
            with self.subTest(name):
                if shows:
                    self.assertGreater(compare(previous, browser).differing, 1000, "the picture did not change")
                self.assert_like_linux("menu: " + name, browser, frame)

    def test_a_button_pressed_while_another_is_held_reaches_the_program_as_itself(self):
        # Pointer events report it as a move, the buttons held in `buttons` (left 1, right 2,
        # middle 4). The program gets the left and middle buttons, down and up; the right one is
        # the menu's, and a press elsewhere closes the menu without reaching the program.
        self.browser.require("chords")
        page = self.page
        page.js(_BUTTONS_GOT)
        x, y = page.at(300, 300)
        away = page.at(200, 200)
        for name, actions, got in [
                ("left, then right", [("down", "left"), ("down", "right"), ("up", "right"), ("up", "left")],
                 [[0, 1], [0, 0]]),
                ("left, then middle", [("down", "left"), ("down", "middle"), ("up", "middle"), ("up", "left")],
                 [[0, 1], [1, 1], [1, 0], [0, 0]]),
                ("middle, then right", [("down", "middle"), ("down", "right"), ("up", "right"), ("up", "middle")],
                 [[1, 1], [1, 0]]),
                ("right, then middle away from the menu it opened",
                 [("down", "right"), ("move",) + away, ("down", "middle"), ("up", "middle"), ("up", "right")], [])]:
            with self.subTest(name):
                page.js("velkButtons.length = 0")
                page.browser.pointer([("move", x, y)] + actions)
                page.quiet()
                opened = bool(page.menu_entries())
                page.close_menu()
                self.assertFalse(opened, "a menu is open")
                self.assertEqual(page.js("return velkButtons"), got, "the program got these [button, down]")


class Ending(WebCase):
    def test_q_escape_and_quit_end_it_and_capital_q_does_not(self):
        page = self.page
        for name, act, ends in [("q", lambda: page.press("q"), True),
                                ("Escape", lambda: page.press("Escape"), True),
                                ("Quit", lambda: page.choose(MAIN_MENU[2]), True),
                                ("Q", lambda: page.press("Q"), False)]:
            with self.subTest(name):
                page.load()
                before = page.frame()
                act()
                if ends:
                    page.wait_until(page.ended, "the program to end")
                    self.assertIn("Velk has ended", page.status())
                else:
                    page.key("Up", 20)
                    self.assertFalse(page.ended())
                    self.assertGreater(compare(before, page.frame()).differing, 1000, "the car did not move")

    def test_after_the_end_no_input_reaches_the_program(self):
        # In a window the page does not fit: the keys, the program's no more, scroll it.
        page = self.page
        with page.scrollable():
            page.press("q")
            page.wait_until(page.ended, "the program to end")
            page.quiet()
            before, frames = page.frame(), page.frames()
            page.js("window.scrollTo(0, 0)")
            page.press("Down", 3)
            page.wait_until(lambda: page.scrolled()[1] > 0, "the arrows to scroll the page", 10)
            page.still_scroll()
            page.press("F1")
            page.press("Home")
            page.wait_until(lambda: page.scrolled()[1] == 0, "Home to scroll the page back", 10)
            page.move(200, 200, "left", True)
            for i in range(1, 11):
                page.move(200 + 5 * i, 200)
            page.move(250, 200, "left", False)
            page.right_click(300, 300)
            page.quiet()
            self.assertEqual(page.menu_entries(), [], "the menu opened after the end")
            self.assertEqual(page.frames(), frames, "a frame was drawn after the end")
            self.assertEqual(compare(before, page.frame()).differing, 0)

    def test_an_end_before_the_frame_asked_for_draws_nothing(self):
        # An arrow asks for a frame, and q ends the program in the same task, before the browser's
        # next animation frame draws it (as when q comes while an arrow is held).
        page = self.page
        page.quiet()
        frames = page.frames()
        page.js("""
            for (const [key, code] of [['ArrowUp', 38], ['q', 81]]) {
                const event = new KeyboardEvent('keydown', {key: key, bubbles: true, cancelable: true});
                Object.defineProperty(event, 'keyCode', {value: code});
                Object.defineProperty(event, 'which', {value: code});
                document.getElementById('canvas').dispatchEvent(event);
            }""")
        page.wait_until(page.ended, "the program to end")
        page.quiet()
        self.assertEqual(page.frames(), frames, "a frame was drawn after the end")


def _stripes(first, second):
    return bmp24(2, 2, lambda col, row: first if col == 0 else second)


def _solid(colour, width=4, height=4):
    return bmp24(width, height, lambda col, row: colour)


def _patched(data, offset, value, size=4):
    data = bytearray(data)
    data[offset:offset + size] = value.to_bytes(size, "little", signed=value < 0)
    return bytes(data)


# A few of the decoder's malformed files, each a valid file with one thing broken.
_GOOD = bmp24(4, 2, lambda col, row: (200, 0, 60 * col))
MALFORMED = [
    ("wrong magic", b"BA" + _GOOD[2:]),
    ("header past the end", _GOOD[:40]),
    ("width over the limit", _patched(_GOOD, 18, 16385)),
    ("JPEG payload", _patched(_GOOD, 30, 4)),
    ("rows missing", _GOOD[:-10]),
    ("30000 square in 1 KB", _patched(_patched(bmp24(16, 16, lambda c, r: (1, 2, 3))[:1024], 18, 30000), 22, 30000)),
    ("empty", b""),
]


class Drops(WebCase):
    def give(self, name, data):
        self.page.drop(name, data)

    def write(self, name, data):
        path = os.path.join(self.workdir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_a_dropped_bitmap_of_each_name_shows_in_the_next_frame(self):
        # Any case of the name will do; the Linux program gets the file under its own name.
        steps, names = [], []
        for name, dropped, data in [("grass.bmp", "GRASS.BMP", _stripes((200, 60, 160), (30, 60, 200))),
                                    ("Wall.bmp", "wall.bmp", _solid((240, 120, 0))),
                                    ("car.bmp", "Car.Bmp", _solid((90, 250, 250)))]:
            steps += [("file", name, self.write(name, data), dropped), ("key", "Home", 1), ("frame",)]
            names.append("dropped " + dropped)
        linux = linux_frames(_linux_steps(steps), self.workdir)
        before = self.page.frame()
        web = _walk(self.page, steps, give=self.give)
        for name, (frame, _), browser, previous in zip(names, linux, web, [before] + web):
            with self.subTest(name):
                self.assertGreater(compare(previous, browser).differing, 1000, "the picture did not change")
                self.assert_like_linux(name, browser, frame)

    def new_lines(self, before):
        self.page.wait_until(lambda: len(self.page.log_lines()) > len(before), "a line on the page", 10)
        return self.page.log_lines()[len(before):]

    def test_a_file_with_another_name_is_refused_with_a_message_naming_the_three(self):
        page = self.page
        for name in ["grass.png", "photo.bmp", "Wall.bmp.txt"]:
            with self.subTest(name):
                before, lines = page.frame(), page.log_lines()
                self.give(name, _solid((255, 0, 0)))
                said = " ".join(self.new_lines(lines))
                self.assertIn("velk: %s is not one of velk's bitmaps" % name, said)
                for wanted in ["grass.bmp", "Wall.bmp", "car.bmp"]:
                    self.assertIn(wanted, said)
                page.key("Home")
                self.assertEqual(compare(before, page.frame()).differing, 0, "the picture changed")

    def test_a_malformed_bitmap_keeps_the_texture_and_says_so_on_the_page(self):
        page = self.page
        with open(os.path.join(ASSETS, "grass.bmp"), "rb") as f:
            committed = f.read()
        before = page.frame()
        for case, data in MALFORMED:
            with self.subTest(case):
                lines = page.log_lines()
                self.give("grass.bmp", data)
                said = self.new_lines(lines)
                self.assertEqual(len(said), 1, said)
                self.assertIn("grass.bmp", said[0])
                page.key("Home")
                self.assertEqual(compare(before, page.frame()).differing, 0, "the texture changed")
                # The good file again: read, and the next broken one is reported anew.
                self.give("grass.bmp", committed)
                page.key("Home")
                self.assertEqual(page.log_lines(), lines + said)
                self.assertEqual(compare(before, page.frame()).differing, 0)


# A browser without WebGL, as the page meets it: no WebGL context for any canvas. And every text the
# status line has shown.
NO_WEBGL = """
HTMLCanvasElement.prototype.getContext = (function (getContext) {
    return function (type) {
        return /webgl/i.test(type) ? null : getContext.apply(this, arguments);
    };
})(HTMLCanvasElement.prototype.getContext);
window.velkStatusShown = [];
new MutationObserver(function () {
    const status = document.getElementById('velk-status');
    if (status && status.textContent !== window.velkStatusShown[window.velkStatusShown.length - 1])
        window.velkStatusShown.push(status.textContent);
}).observe(document, {subtree: true, childList: true, characterData: true});
"""


def load_without_webgl(case):
    """Loads the page in a browser that has no WebGL to give it, until it says so."""
    case.site.first_scripts.append(NO_WEBGL)
    try:
        case.page.load(first_frame=False)
        case.page.wait_until(lambda: "WebGL" in case.page.status(), "the page to say that there is no WebGL")
    finally:
        case.site.first_scripts.remove(NO_WEBGL)


class ThePage(WebCase):
    def test_it_loads_only_files_it_has_with_a_title_and_the_car_icon(self):
        self.assertEqual(self.site.failed_requests(), [])
        self.assertTrue(self.page.js("return document.title").strip())
        icon = self.page.js("const l = document.querySelector('link[rel~=icon]'); return l ? l.href : null;")
        self.assertTrue(icon, "the page names no icon")
        self.assertTrue(any(icon.endswith(path) and status == 200 for path, status in self.site.requests),
                        "the icon %s was not served" % icon)

    def test_keys_reach_the_canvas_at_once_and_arrows_do_not_scroll(self):
        page = self.page
        with page.scrollable():
            before = page.frame()
            scrolled = page.scrolled()
            for key in ["Down", "Up", "Down", "Right", "Left"]:
                page.key(key, 3)
            self.assertEqual(page.scrolled(), scrolled)
            self.assertGreater(compare(before, page.frame()).differing, 1000, "the keys moved nothing")

    def test_the_right_button_shows_no_browser_menu(self):
        page = self.page
        page.js("window.contextMenus = []; window.addEventListener('contextmenu',"
                " e => window.contextMenus.push(e.defaultPrevented));")
        page.right_click(300, 300)
        page.wait_until(lambda: page.menu_entries(), "the menu to open")
        self.assertEqual(page.js("return window.contextMenus"), [True])
        page.press("Escape")

    def test_a_lost_webgl_context_is_reported_on_the_page(self):
        page = self.page
        lines = page.log_lines()
        page.js("document.getElementById('canvas').getContext('webgl').getExtension('WEBGL_lose_context').loseContext()")
        page.wait_until(lambda: len(page.log_lines()) > len(lines), "a line on the page", 10)
        self.assertIn("context", " ".join(page.log_lines()[len(lines):]).lower())


    def test_the_first_frame_enables_no_webgl_extension(self):
        self.site.first_scripts.append(EXTENSIONS_WATCH)
        try:
            self.page.load()
        finally:
            self.site.first_scripts.remove(EXTENSIONS_WATCH)
        self.assertEqual(self.page.js("return window.velkExtensions"), [])

    def test_the_first_frame_waits_for_no_animation_frame(self):
        # The program draws it as its main loop starts, as the desktop does when the window shows:
        # WebKit gives a page that is still loading its first animation frame 40 to 60 ms late.
        shown = self.page.frame()
        self.site.first_scripts.append(NO_ANIMATION_FRAMES)
        try:
            self.page.load(first_frame=False)
            self.page.wait_until(lambda: self.page.frames() >= 1, "the first frame", 10)
            held = self.page.frame()
        finally:
            self.site.first_scripts.remove(NO_ANIMATION_FRAMES)
        self.assertEqual(compare(shown, held).differing, 0, "the first frame differs")

    def test_a_file_that_does_not_come_is_named_on_the_page_with_what_came_back_and_what_to_try(self):
        for name, answer in FAILING_FILES:
            said, advice = NOT_COMING[answer]
            with self.subTest(file=name, answer=answer):
                # A site of its own: nothing of the file in the browser's caches.
                site = Site(SITE)
                page = Page(self.browser, site)
                site.faults = {name: answer}
                try:
                    page.load(first_frame=False)
                    page.wait_until(lambda: "cannot start" in page.status(), "the page to name %s" % name, 20)
                    self.assertEqual(page.status(), "Velk cannot start: %s: %s. Try this: %s" % (
                        name, said, page.status().split(". Try this: ", 1)[-1]))
                    self.assertIn(advice, page.status())
                    self.assertEqual(page.frames(), 0)
                finally:
                    errors = page.console_errors()
                    # Gone from the page first: the browser drops what the server still holds.
                    self.browser.navigate("about:blank")
                    site.close()
                    errors += self.browser.console_errors()
                # The browser's own reports of the failed request are all the console may hold.
                self.assertEqual([error for error in errors if name not in error], [], "the console")
        self.page.load()

    def test_without_webgl_it_says_so_and_what_to_try(self):
        page = self.page
        load_without_webgl(self)
        self.assertIn("Try", page.status())
        shown = page.js("return window.velkStatusShown")
        self.assertFalse([text for text in shown if "running" in text], "the page said %r" % shown)
        self.assertFalse(page.js("return document.getElementById('canvas').getClientRects().length"),
                         "a canvas that will stay empty is shown")
        page.quiet()
        self.assertEqual(page.frames(), 0)


# The WebGL extensions the page enables, as it enables them: none is needed for its frames, and
# enabling every one the browser offers took Chromium up to 300 ms of its first frame.
EXTENSIONS_WATCH = """
window.velkExtensions = [];
for (const context of [window.WebGLRenderingContext, window.WebGL2RenderingContext]) {
    if (!context)
        continue;
    const getExtension = context.prototype.getExtension;
    context.prototype.getExtension = function (name) {
        window.velkExtensions.push(name);
        return getExtension.apply(this, arguments);
    };
}
"""

# Animation frames that never come.
NO_ANIMATION_FRAMES = "window.requestAnimationFrame = function () { return 1; };"

# The files the first frame waits for, as a server can fail them, and what the page must say of
# each: what came back, and the first thing to try. The page gives up on a silent server after 8 s;
# this one says nothing for 10, then gives up itself (504), as a proxy does.
NOT_COMING = {404: ("the server answered 404 Not Found", "check the address"),
              503: ("the server answered 503 Service Unavailable", "reload the page in a while"),
              ("hang", 10): ("no answer from the server in 8 s", "check the network connection")}
FAILING_FILES = [(name, answer) for name in ("velk-page.js", "velk-menu.js", "velk.js", "velk.wasm", "velk.data")
                 for answer in (404, 503)] + [(name, ("hang", 10)) for name in ("velk-menu.js", "velk.js", "velk.data")]


def _rotate_y_and_drag():
    """Rotate y from the menu, a ten-step drag to the right from (150, 500), and the frame after."""
    return [menu_step(" View Transformations ", " Rotate y "), ("drag", 150, 500, 10), ("frame",)]


# A phone, and screens of other sizes: CSS pixels, device pixels to a CSS pixel, a phone's or not.
PHONE = (390, 844, 3, True)
TABLET = (1024, 768, 2, True)
SCREENS = [("a 360-pixel phone", (360, 740, 2, True)), ("a 390-pixel phone", PHONE),
           ("a high-DPI desktop", (1280, 1600, 2, False))]

# The screens the page must fit, each with the side the layout gives the picture there (docs/web.md):
# desktops, a laptop and a window (their viewports, the browser's bars taken off) and a monitor, as
# windows (Layout); phones upright and sideways and a tablet, as touch screens (Touch), with device
# pixels to a CSS pixel and the pixels of the screen's height that the browser's bars cover when they
# show. Each of the layout's rules limits the picture on one of them: the width less the page's
# margins upright; the height less the margins sideways, the small viewport's with the bars; on a
# small phone sideways, the room the keys take on both sides; and on an upright tablet, nearly as
# wide as high, the room under the picture for what stays in view with it (16 rem with the keys,
# and the gaps between).
DESKTOPS = [("a 1920 x 1080 desktop", 1920, 960, 944), ("a 1366 x 768 laptop", 1366, 657, 641),
            ("a 1280 x 720 window", 1280, 577, 561), ("a 2560 x 1440 monitor", 2560, 1440, 1424)]
PHONES = [("a phone held upright", 390, 844, 3, 374, 0), ("a phone held sideways", 844, 390, 3, 374, 0),
          ("a phone held sideways, its browser's bars shown", 844, 390, 3, 318, 56),
          ("a small phone held upright", 360, 640, 2, 344, 0), ("a small phone held sideways", 640, 360, 2, 304, 0),
          ("a tablet held upright", 768, 954, 2, 674, 0)]


# The key events the page sees, on their way to the canvas: [type, key, repeat, performance.now()].
_KEYS_SEEN = """
window.keysSeen = [];
for (const type of ['keydown', 'keyup'])
    window.addEventListener(type, e => keysSeen.push([e.type, e.key, e.repeat, performance.now()]), true);
"""

# When a press on the canvas went down and when the menu opened after it, in `velkPress`, by
# performance.now(): null until they do.
_PRESS_AND_MENU = """
window.velkPress = {down: null, menu: null};
window.addEventListener('pointerdown', e => {
    if (e.target.id === 'canvas')
        velkPress.down = performance.now();
}, true);
const menu = document.getElementById('velk-menu');
new MutationObserver(() => {
    if (!menu.hidden && velkPress.down !== null && velkPress.menu === null)
        velkPress.menu = performance.now();
}).observe(menu, {attributes: true, attributeFilter: ['hidden']});
"""

# Every timer callback the page's code runs from now on, by time.
_TIMERS_RUN = """
window.timersRun = [];
const setTimeout_ = window.setTimeout;
window.setTimeout = function (callback) {
    const args = Array.from(arguments);
    if (typeof callback === 'function')
        args[0] = function () {
            timersRun.push(performance.now());
            return callback.apply(this, arguments);
        };
    return setTimeout_.apply(window, args);
};
"""


class Touch(WebCase):
    """A phone: the picture and the on-screen keys fit its screen, upright or sideways, with nothing
    to scroll for them; the keys drive (an arrow held repeats as a held key does), a long press opens
    the menu, a finger drags; the console stays empty, warnings included where the engine's console
    reaches the driver (Chromium's and Firefox's).

    Chromium emulates the phone's screen and finger through its DevTools protocol. Firefox has real
    touch input (touch preferences from its start, a viewport that takes touch, the finger through
    WebDriver BiDi), which reaches the page but not the part of Firefox that scrolls and zooms, and
    lands on whole CSS pixels. WebKit's driver has no touch at all: there the page's own rules for
    touch screens are put in force and the finger is pointer events of pointerType "touch" sent to
    the page; its window is never narrower than some 450 CSS pixels, and a CSS pixel stays one device
    pixel. A case that needs what an engine cannot do is skipped there, saying why (velk_web's
    touch screens, their `cannot`): the page's scrolling under a finger in Firefox and WebKit, a
    phone's width and scale in WebKit.

    The page draws the desktop's 800 x 800 frame here (?pixels=800), whose frames are the Linux
    program's own: a phone's pixels, and the frames drawn with them, are ScreenPixels' concern."""

    touch = True
    query = "?pixels=800"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.screen = velk_web.touchscreen(cls.browser, cls.site)
        cls.screen.emulate(*PHONE)

    def tearDown(self):
        if self.screen.touching:  # a test that failed with a finger down
            self.screen.up()
        messages = self.page.console_errors()
        if "console warnings" in self.browser.capabilities:
            messages += self.browser.console_warnings()
        self.assertEqual(messages, [], "the browser's console has messages")

    def tap_key(self, name, times):
        """Taps an on-screen key, then waits for the frames the taps ask for."""
        x, y = self.page.centre_of(self.page.control(name))
        self.page.after_frame(lambda: [self.screen.quick_tap(x, y) for _ in range(times)], "%s x%d" % (name, times))

    def long_press(self, col, row):
        """A finger held on a pixel of the canvas until the menu opens, then lifted; where it was."""
        x, y = self.page.canvas_point(col, row)
        self.screen.down(x, y)
        self.page.wait_until(self.page.menu_entries, "the menu to open at a long press")
        self.screen.up()
        return x, y

    def tap_entry(self, label):
        self.screen.tap(*self.page.entry_centre(label))

    def assert_inside(self, boxes, count):
        rects, (width, height) = boxes
        self.assertEqual(len(rects), count, "menus open")
        for left, top, right, bottom in rects:
            self.assertTrue(0 <= left and 0 <= top and right <= width and bottom <= height,
                            "a menu at %r leaves the %d x %d screen" % ((left, top, right, bottom), width, height))

    def test_every_screen_shows_the_whole_picture_with_the_desktops_frames(self):
        page = self.page
        self.screen.desktop()
        try:
            page.load()
            desktop = page.frame()
            for name, screen in SCREENS:
                with self.subTest(name):
                    if screen[2] != 1:
                        self.screen.require("scale")
                    self.screen.emulate(*screen)
                    self.screen.require("narrow")
                    page.load()
                    frame = page.frame()
                    self.assertEqual((frame.width, frame.height), (SIZE, SIZE), "the drawing buffer")
                    self.assertEqual(compare(desktop, frame).differing, 0, "the frame is not the desktop's")
                    left, top, right, bottom = page.rect_of("#canvas")
                    width, wide, height = page.js("return [document.documentElement.clientWidth,"
                                                  " document.documentElement.scrollWidth, window.innerHeight]")
                    self.assertEqual(right - left, min(width, height) - 2 * left, "the picture's width")
                    self.assertAlmostEqual(bottom - top, right - left, delta=0.5, msg="the picture is not square")
                    self.assertLessEqual(wide, width, "the page is wider than the screen")
                    page.js("window.scrollTo(100, window.scrollY)")
                    self.assertEqual(page.scroll()[0], 0, "the page scrolls sideways")
        finally:
            self.screen.emulate(*PHONE)

    def test_the_on_screen_keys_drive_the_car_as_the_keys_do(self):
        start_eye, origin = (3, 1, 7), (0, 0, 0)
        car = Car()
        steps, names = [("key", "Down", 20)], ["Down x20"]
        car.drive(-0.1, 20)
        steps.append(("frame", car.view(start_eye, origin)))
        steps += [("key", "f", 1), ("key", "Left", 40)]
        names.append("f, Left x40")
        car.turn(0.7, 40)
        behind, look = car.world(-4, 1, 1), car.world(1, 1, 1)
        steps.append(("frame", car.view(behind, look)))
        # Let go, the camera stays; looked at again, it turns to the car.
        steps += [("key", "u", 1), ("key", "Up", 10)]
        names.append("u, Up x10")
        car.drive(0.1, 10)
        steps.append(("frame", car.view(behind, look)))
        steps += [("key", "l", 1), ("key", "Right", 10)]
        names.append("l, Right x10")
        car.turn(-0.7, 10)
        steps.append(("frame", car.view(behind, car.world(1, 1, 1))))

        linux = linux_frames(steps, self.workdir)
        web = _walk(self.page, steps, key=self.tap_key)
        for name, (frame, mask), browser in zip(names, linux, web):
            with self.subTest(name):
                self.assert_like_linux("on-screen keys: " + name, browser, frame, mask)
        with self.subTest("End"):
            self.screen.tap(*self.page.centre_of(self.page.control("q")))
            self.page.wait_until(self.page.ended, "the program to end")

    def test_an_arrow_held_repeats_as_a_held_key_does(self):
        # Held for 1.5 s by the page's clock: a key down, repeats after half a second and then about
        # every 33 ms, a key up. A busy machine makes a timer late, never early: the margins are
        # for that.
        page = self.page
        page.js(_KEYS_SEEN)
        self.screen.down(*page.centre_of(page.control("Up")))
        page.wait_until(lambda: page.js("return keysSeen.length > 0 && performance.now() - keysSeen[0][3] > 1500"),
                        "the key to be held 1.5 s")
        self.screen.up()
        # Were it still repeating, the page would never be quiet.
        page.quiet()
        seen = page.js("return keysSeen")
        self.assertEqual(seen[0][:3], ["keydown", "ArrowUp", False])
        self.assertEqual(seen[-1][:3], ["keyup", "ArrowUp", False])
        self.assertEqual({tuple(k[:3]) for k in seen[1:-1]}, {("keydown", "ArrowUp", True)})
        repeats = [k[3] for k in seen[1:-1]]
        self.assertGreaterEqual(len(repeats), 2, "held 1.5 s, the key repeated %d times" % len(repeats))
        first = repeats[0] - seen[0][3]
        self.assertTrue(450 <= first <= 1000, "the first repeat came %.0f ms after the press; a held key's comes "
                                              "after 500" % first)
        gaps = sorted(b - a for a, b in zip(repeats, repeats[1:]))
        every = gaps[len(gaps) // 2]
        self.assertTrue(25 <= every <= 100, "the key repeated every %.0f ms (the median of %d); a held key "
                                            "repeats every 33" % (every, len(gaps)))

    def test_q_ends_velk_while_an_arrow_is_held_and_nothing_follows(self):
        # The program's end disables the keys, which may then never see the finger lift: the repeat
        # must stop by itself, sending nothing, and fire no more.
        page = self.page
        page.js(_KEYS_SEEN + _TIMERS_RUN)
        self.screen.down(*page.centre_of(page.control("Up")))
        page.wait_until(lambda: page.js("return keysSeen.filter(k => k[2]).length") >= 3, "the held key to repeat")
        page.press("q")
        page.wait_until(page.ended, "q to end Velk")
        # The timers that fire in half a second by the page's clock, from a tenth of a second after
        # the end (the last one the measure's own).
        quiet = page.js("return new Promise(done => setTimeout(() => { const from = timersRun.length;"
                        " setTimeout(() => done(timersRun.length - from - 1), 500); }, 100))")
        self.screen.up()
        page.quiet()
        seen = page.js("return keysSeen")
        q = [i for i, k in enumerate(seen) if k[1] == "q"]
        self.assertTrue(q, "the page saw no q: %r" % seen)
        self.assertEqual([k[:3] for k in seen[q[0] + 1:] if k[1] != "q"], [], "key events after q ended Velk")
        self.assertEqual(quiet, 0, "after the end, with the arrow still held, the page's timers fired %d times in "
                                   "half a second: the repeat goes on" % quiet)

    def test_a_long_press_opens_the_menu_and_a_finger_drags_as_the_left_button(self):
        page = self.page
        linux, = linux_frames(_rotate_y_and_drag(), self.workdir)
        scrolled = page.scroll()
        x, y = self.long_press(100, 300)
        boxes = page.menu_boxes()
        self.assertLessEqual(abs(boxes[0][0][0] - x) + abs(boxes[0][0][1] - y), 2, "the menu opens at the finger")
        assert_no_entry_chosen(self, "a long press")
        self.tap_entry(MAIN_MENU[1])
        page.wait_until(lambda: len(page.menu_boxes()[0]) == 2, "the submenu to open")
        self.assert_inside(page.menu_boxes(), 2)
        page.after_frame(lambda: self.tap_entry(VIEW_MENU[1]), "Rotate y")
        self.assertEqual(page.menu_entries(), [], "the menu stays open after the choice")

        # The same drag as the Linux program's: a step right at a time, each one a frame. A step is
        # more than a finger may wander in a long press, so the menu does not open.
        self.screen.down(*page.canvas_point(150, 500))
        for i in range(1, 11):
            page.after_step(lambda: self.screen.move(*page.canvas_point(150 + 30 * i, 500 - i % 3)), "step %d" % i)
        self.screen.up()
        page.quiet()
        self.assertEqual(page.menu_entries(), [], "the drag opened the menu")
        # Where the engine's finger does not reach the part of it that scrolls, the page's rule
        # for that is all there is to see.
        actions = dict(page.js("return Array.from(document.querySelectorAll('#canvas, #velk-touch button'),"
                               " e => [e.id || e.dataset.key, getComputedStyle(e).touchAction])"))
        self.assertEqual(sorted(actions), sorted(["canvas"] + list(velk_web.CONTROLS.values())))
        self.assertEqual({what: action for what, action in actions.items() if action != "none"}, {},
                         "where a finger may scroll or zoom the page (its touch-action), on the picture or a key")
        with self.subTest("the page under the finger"):
            self.screen.require("scrolling")
            self.assertEqual(page.scroll(), scrolled, "the drag scrolled or zoomed the page")
        self.assert_like_linux("a finger's drag after Rotate y", page.frame(), linux[0])

    def test_the_menu_stays_inside_a_narrow_screen_and_a_tap_elsewhere_closes_it(self):
        page = self.page
        self.screen.emulate(*SCREENS[0][1])
        try:
            page.load()
            before = page.frame()
            # A pixel in from the corner: a finger on a whole CSS pixel may land off the canvas.
            self.long_press(SIZE - 2, SIZE - 2)
            self.assert_inside(page.menu_boxes(), 1)
            self.tap_entry(MAIN_MENU[1])
            page.wait_until(lambda: len(page.menu_boxes()[0]) == 2, "the submenu to open")
            self.assert_inside(page.menu_boxes(), 2)
            # On the picture, away from the menus: on a narrow screen they may cover the rest of the page.
            self.screen.tap(*page.canvas_point(10, 10))
            page.wait_until(lambda: not page.menu_entries(), "the menu to close")
            page.quiet()
            self.assertEqual(compare(before, page.frame()).differing, 0, "closing the menu changed the picture")
        finally:
            self.screen.emulate(*PHONE)

    def test_only_a_finger_held_still_for_half_a_second_opens_the_menu(self):
        # A long press: a finger that stays within 10 CSS pixels of where it went down, in any
        # direction, for half a second opens the menu there. One that goes further (along either
        # axis or across both, each of them less than 10), one lifted sooner (a tap) and the mouse's
        # left button held still (the mouse has its right button) do not.
        page = self.page
        page.js(_PRESS_AND_MENU)
        for name, how, (dx, dy), opens in [("a finger held still", "finger", (0, 0), True),
                                           ("a finger wandering 6 pixels right", "finger", (6, 0), True),
                                           ("a finger wandering 5 pixels left and 5 up", "finger", (-5, -5), True),
                                           ("a finger moving 14 pixels right", "finger", (14, 0), False),
                                           ("a finger moving 14 pixels left", "finger", (-14, 0), False),
                                           ("a finger moving 14 pixels down", "finger", (0, 14), False),
                                           ("a finger moving 14 pixels up", "finger", (0, -14), False),
                                           ("a finger moving 8 pixels right and 8 down", "finger", (8, 8), False),
                                           ("a tap", "tap", (0, 0), False),
                                           ("the mouse's left button held still", "mouse", (0, 0), False)]:
            with self.subTest(name):
                x, y = page.canvas_point(300, 300)
                page.js("velkPress.down = velkPress.menu = null")
                if how == "tap":
                    self.screen.quick_tap(x, y)
                elif how == "mouse":
                    page.browser.pointer([("move", int(x), int(y)), ("down", "left")])
                else:
                    self.screen.down(x, y)
                    if dx or dy:
                        self.screen.move(x + dx, y + dy)
                try:
                    page.wait_until(lambda: page.js("return velkPress.down !== null && "
                                                    "performance.now() - velkPress.down > 1500"), "1.5 s after the press")
                finally:
                    if how == "mouse":
                        page.browser.pointer([("up", "left")])
                    elif how == "finger":
                        self.screen.up()
                down, menu = page.js("return [velkPress.down, velkPress.menu]")
                boxes = page.menu_boxes()[0]
                page.close_menu()
                if not opens:
                    self.assertTrue(menu is None, "the menu opened, %.0f ms after the press" % ((menu or 0) - down))
                    continue
                self.assertTrue(menu is not None, "no menu opened")
                self.assertTrue(450 <= menu - down <= 1400, "the menu opened %.0f ms after the press; a long "
                                                           "press takes 500" % (menu - down))
                left, top = boxes[0][:2]
                self.assertLessEqual(abs(left - x) + abs(top - y), 2, "the menu opens where the finger went down")

    def test_the_submenu_opens_beside_its_entry_where_there_is_room_and_under_it_where_not(self):
        # On the right if it fits there, else on the left; under the entry where neither side has
        # room (a phone). It never covers its entry, and both stay inside the screen.
        page = self.page
        try:
            for name, screen, col, side in [("a tablet, the menu at the picture's left", TABLET, 0, "right"),
                                            ("a tablet, the menu at the picture's right", TABLET, SIZE - 2, "left"),
                                            ("a 390-pixel phone, the menu at the picture's left", PHONE, 0, "under"),
                                            ("a 360-pixel phone, the menu at the picture's right", SCREENS[0][1],
                                             SIZE - 2, "under")]:
                with self.subTest(name):
                    self.screen.emulate(*screen)
                    self.screen.require("narrow")
                    page.load()
                    try:
                        self.long_press(col, 300)
                    finally:
                        if self.screen.touching:
                            self.screen.up()
                    self.tap_entry(MAIN_MENU[1])
                    page.wait_until(lambda: len(page.menu_boxes()[0]) == 2, "the submenu to open")
                    boxes = page.menu_boxes()
                    self.assert_inside(boxes, 2)
                    left, top, width, height = page.entry(MAIN_MENU[1])
                    sub = boxes[0][1]
                    where = {"right": sub[0] >= left + width - 1, "left": sub[2] <= left + 1,
                             "under": sub[1] >= top + height - 1}
                    page.close_menu()
                    self.assertEqual([w for w, yes in where.items() if yes], [side],
                                     "where the submenu is beside its entry: at %r, the entry at %r"
                                     % (sub, (left, top, left + width, top + height)))
        finally:
            self.screen.emulate(*PHONE)

    def test_the_picture_and_the_keys_fit_every_phone_without_scrolling(self):
        try:
            for name, width, height, scale, side, bars in PHONES:
                with self.subTest(name):
                    if bars:
                        self.screen.require("bars")
                    self.screen.emulate(width, height, scale)
                    self.screen.require("narrow")
                    self.assert_fits(name, width, height, side, touch=True, bars=bars)
        finally:
            self.screen.emulate(*PHONE)

    def test_a_phone_held_sideways_has_the_text_behind_the_help_button(self):
        page = self.page
        self.screen.emulate(844, 390, 3)
        try:
            page.load()
            at = page.js(velk_web.LAYOUT_SCRIPT)
            self.assertIsNone(at["controls"], "the controls' text shows beside the picture")
            self.inside("the help button", at["help"], at["viewport"])
            # Closed by its button, or by Esc with the focus in it (as the button leaves it), which
            # then does not end Velk.
            for close in ["the close button", "Esc"]:
                with self.subTest(close):
                    self.screen.tap(*page.centre_of("#velk-help-button"))
                    page.wait_until(lambda: page.js(velk_web.LAYOUT_SCRIPT)["controls"], "the help to open")
                    self.inside("the help", page.rect_of("#velk-help"), at["viewport"])
                    if close == "Esc":
                        self.assertTrue(page.js("return document.getElementById('velk-help')"
                                                ".contains(document.activeElement)"), "the focus is not in the help")
                        page.press("Escape")
                    else:
                        self.screen.tap(*page.centre_of("#velk-help-close"))
                    page.wait_until(lambda: not page.js(velk_web.LAYOUT_SCRIPT)["controls"], "the help to close")
                    page.quiet()
                    self.assertFalse(page.ended(), "closing the help with %s ended Velk" % close)
        finally:
            self.screen.emulate(*PHONE)

    def test_the_help_behind_the_button_is_a_dialog_that_keeps_the_focus_and_the_keys_until_esc(self):
        page = self.page
        self.screen.emulate(844, 390, 3)
        try:
            page.load()
            self.screen.tap(*page.centre_of("#velk-help-button"))
            page.wait_until(lambda: page.js(velk_web.LAYOUT_SCRIPT)["controls"], "the help to open")
            dialog = page.js("const h = document.getElementById('velk-help'); "
                             "return [h.getAttribute('role'), h.getAttribute('aria-modal'), h.getAttribute('aria-label')]")
            self.assertEqual(dialog, ["dialog", "true", "How to drive"])
            frames = page.frames()
            seen = [page.js(FOCUSED)]
            for key in ["Tab", "Tab", "Shift+Tab", "Up", "Left"]:
                page.press(key)
                seen.append(page.js(FOCUSED))
            self.assertEqual(seen, ["velk-help-close", "velk-choose", "velk-help-close", "velk-choose",
                                    "velk-choose", "velk-choose"], "the focus, from key to key")
            page.quiet()
            self.assertEqual(page.frames(), frames, "a key reached the program behind the dialog")
            page.press("Escape")
            page.wait_until(lambda: not page.js(velk_web.LAYOUT_SCRIPT)["controls"], "Esc to close the help")
            self.assertEqual(page.js(FOCUSED), "velk-help-button")
            self.assertEqual(page.js("return document.getElementById('velk-help').getAttribute('role')"), "region")
            self.assertFalse(page.ended(), "Esc in the help ended Velk")
            page.key("Up")
        finally:
            self.screen.emulate(*PHONE)

    def test_axe_finds_nothing_on_a_phone_upright_or_sideways_with_the_menu_or_the_help_open(self):
        page = self.page
        for name, screen, opened in [("upright", PHONE, None), ("upright, the menu open", PHONE, "menu"),
                                     ("sideways", (844, 390, 3), None), ("sideways, the help open", (844, 390, 3), "help")]:
            with self.subTest(name):
                self.screen.emulate(*screen)
                page.load()
                if opened == "menu":
                    self.long_press(400, 400)
                elif opened == "help":
                    self.screen.tap(*page.centre_of("#velk-help-button"))
                    page.wait_until(lambda: page.js(velk_web.LAYOUT_SCRIPT)["controls"], "the help to open")
                self.assertEqual(velk_web.accessibility_violations(page), [])
        self.screen.emulate(*PHONE)

    def test_without_webgl_a_phone_shows_no_on_screen_keys(self):
        load_without_webgl(self)
        self.assertFalse(self.page.js("return document.getElementById('velk-touch').getClientRects().length"),
                         "on-screen keys that drive nothing are shown")

    def test_fingers_and_the_mouse_land_on_the_canvas_pixels_they_point_at(self):
        page = self.page
        # The mouse goes to whole CSS pixels, each more than two of the canvas's on this phone.
        css_pixel = 1 / (page.canvas_point(1, 0)[0] - page.canvas_point(0, 0)[0])

        def mouse(x, y):
            page.click_at(int(round(x)), int(round(y)))

        # Where the engine has a finger only at whole CSS pixels, it lands as the mouse does.
        finger = css_pixel + 1 if "fractions" in self.screen.cannot else 0
        # A pixel in from the edges, where the mouse's whole CSS pixel is still on the canvas.
        for col, row in [(1, 1), (SIZE - 2, SIZE - 2), (SIZE - 2, 1), (400, 250), (150, 500)]:
            for name, click, within in [("a finger", self.screen.tap, finger), ("the mouse", mouse, css_pixel + 1)]:
                with self.subTest("%s at (%d, %d)" % (name, col, row)):
                    page.js("window.velk.pointer = null")
                    click(*page.canvas_point(col, row))
                    page.wait_until(lambda: page.js("return window.velk.pointer"), "the press to reach the program")
                    got = page.js("return window.velk.pointer")
                    self.assertLessEqual(max(abs(got[0] - col), abs(got[1] - row)), within,
                                         "pointed at (%d, %d), the program got %r" % (col, row, got))


def assert_no_entry_chosen(case, opened_by):
    """The menu that `opened_by` (the pointer, a finger) opened has no entry chosen: Enter and Space
    choose nothing, and draw nothing, until an arrow picks one."""
    page = case.page
    chosen = page.js("const e = document.activeElement;"
                     " return e.classList.contains('velk-menu-entry') ? e.textContent : null")
    case.assertIsNone(chosen, "the menu %s opened has %r chosen for Enter and Space" % (opened_by, chosen))
    before = page.frames()
    page.press("Enter")
    page.press("space")
    page.quiet()
    case.assertTrue(page.menu_entries(), "Enter or Space chose from the menu %s opened" % opened_by)
    case.assertEqual(page.frames(), before, "Enter or Space in the menu %s opened drew a frame" % opened_by)


# Holds the program's WebAssembly until the page calls velkLetGo(): the page as it is while the
# program loads, however fast it comes.
HOLD_PROGRAM = """
window.velkHeld = [];
let velkHolding = true;
for (const name of ['instantiate', 'instantiateStreaming']) {
    const original = WebAssembly[name];
    WebAssembly[name] = function () {
        const args = arguments;
        if (!velkHolding)
            return original.apply(WebAssembly, args);
        return new Promise(resolve => velkHeld.push(() => resolve(original.apply(WebAssembly, args))));
    };
}
window.velkLetGo = () => {
    velkHolding = false;
    velkHeld.splice(0).forEach(go => go());
};
"""


# The on-screen keys: the key each sends, what it shows, and its name.
ON_SCREEN_KEYS = [("ArrowUp", "\u2191", "Drive forward (up arrow)"), ("ArrowDown", "\u2193", "Drive back (down arrow)"),
                  ("ArrowLeft", "\u2190", "Turn left (left arrow)"), ("ArrowRight", "\u2192", "Turn right (right arrow)"),
                  ("l", "l", "Look at the car (l)"), ("f", "f", "Follow the car (f)"), ("u", "u", "Let the car go (u)"),
                  ("q", "End", "End Velk (q)")]


# Where Tab takes the focus, in order: every element shown that it can reach, by id (an on-screen
# key by its key); and which has the focus now.
TAB_ORDER = """
return Array.from(document.querySelectorAll('canvas, button, input, [tabindex]'))
    .filter(e => e.tabIndex >= 0 && !e.disabled && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden')
    .map(e => e.id || e.dataset.key);
"""
FOCUSED = "const e = document.activeElement; return e ? e.id || e.dataset.key || e.tagName : null;"
CANVAS_RING = """
const style = getComputedStyle(document.getElementById('canvas'));
return [style.outlineStyle, parseFloat(style.outlineWidth)];
"""


class KeyboardMenu(WebCase):
    """The menu without a mouse: opened by the menu key or Shift+F10, and only while Velk runs,
    walked with the arrows, chosen with Enter, closed with Esc; a menu the pointer opened has no
    entry chosen for the keys; Esc ends Velk from any of the page's controls; roles and names for
    assistive technology."""

    def menu_key(self, how):
        if how == "Shift+F10":
            self.page.press("Shift+F10")
        else:
            # WebDriver has no menu key to type.
            self.page.key_event("ContextMenu")

    def open_with(self, how):
        self.menu_key(how)
        self.page.wait_until(self.page.menu_entries, "the menu to open from the keyboard")

    def test_the_menu_key_and_shift_f10_open_it_at_the_pictures_centre_and_esc_gives_the_keys_back(self):
        page = self.page
        for how in ["Shift+F10", "the menu key"]:
            with self.subTest(how):
                before = page.frame()
                self.open_with(how)
                left, top, right, bottom = page.rect_of("#canvas")
                menu = page.menu_boxes()[0][0]
                self.assertLessEqual(abs(menu[0] - (left + right) / 2) + abs(menu[1] - (top + bottom) / 2), 2,
                                     "the menu opens at the picture's centre")
                self.assertEqual(page.focused(), MAIN_MENU[0])
                page.press("Escape")
                page.wait_until(lambda: not page.menu_entries(), "Esc to close the menu")
                self.assertEqual(page.focused(), "canvas")
                self.assertFalse(page.ended(), "Esc in the menu ended the program")
                page.key("Home")
                self.assertEqual(compare(before, page.frame()).differing, 0, "the menu changed the picture")
        page.key("Up", 5)
        self.assertGreater(compare(before, page.frame()).differing, 1000, "the keys did not come back")

    def test_only_the_menu_key_and_shift_f10_open_it_and_only_from_the_picture(self):
        # Elsewhere on the page the keys are the browser's, for the element that has the focus.
        page = self.page
        for keys, focus, opens in [("Shift+F10", "canvas", True), ("the menu key", "canvas", True),
                                   ("F10", "canvas", False), ("Control+F10", "canvas", False),
                                   ("Shift+F1", "canvas", False), ("Shift+F10", "velk-choose", False),
                                   ("the menu key", "velk-choose", False)]:
            with self.subTest("%s, the focus on #%s" % (keys, focus)):
                page.js("document.getElementById(arguments[0]).focus()", focus)
                if keys == "the menu key":
                    page.key_event("ContextMenu")
                else:
                    page.press(keys)
                if opens:
                    page.wait_until(page.menu_entries, "%s to open the menu" % keys)
                    page.close_menu()
                else:
                    page.quiet()
                    opened = bool(page.menu_entries())
                    page.close_menu()
                    self.assertFalse(opened, "%s opened the menu" % keys)
        self.assertFalse(page.ended())

    def test_the_menu_keys_open_nothing_while_velk_does_not_run(self):
        # While the program loads and once it has ended there is no program to open a menu of: the
        # keys are the page's.
        page = self.page
        for state in ["while it loads", "after it has ended"]:
            with self.subTest(state):
                if state == "while it loads":
                    self.site.first_scripts.append(HOLD_PROGRAM)
                    try:
                        page.load(first_frame=False)
                    finally:
                        self.site.first_scripts.remove(HOLD_PROGRAM)
                    page.wait_until(lambda: page.js("return window.velkHeld.length > 0"), "the program to load")
                else:
                    page.load()
                    page.press("q")
                    page.wait_until(page.ended, "q to end Velk")
                for how in ["Shift+F10", "the menu key"]:
                    self.menu_key(how)
                    page.quiet()
                    opened = bool(page.menu_entries())
                    page.close_menu()
                    self.assertFalse(opened, "%s %s opened the menu" % (how, state))
                self.assertEqual(page.console_errors(), [], "the menu keys %s" % state)
                if state == "while it loads":
                    page.js("velkLetGo()")
                    page.wait_until(lambda: page.frames() >= 1, "the first frame once the program has loaded")
                    page.quiet()
                    self.open_with("Shift+F10")
                    page.close_menu()

    def test_a_menu_the_pointer_opened_has_no_entry_chosen(self):
        page = self.page
        page.right_click(300, 300)
        page.wait_until(page.menu_entries, "the menu to open")
        assert_no_entry_chosen(self, "the right button")
        page.press("Down")
        self.assertEqual(page.focused(), MAIN_MENU[0], "the first entry after Down")
        page.close_menu()

    def test_esc_ends_velk_with_the_focus_on_any_of_the_pages_controls(self):
        # The program's keys are the whole window's: Esc ends Velk with the focus on the picture or
        # on a control of the page, in the controls' text too, where no help is open to close.
        page = self.page
        for focus in ["canvas", "velk-choose", "velk-fullscreen"]:
            with self.subTest("the focus on #" + focus):
                page.load()
                if not page.js("return document.getElementById(arguments[0]).getClientRects().length > 0", focus):
                    self.skipTest("#%s is not shown in %s" % (focus, self.browser.name))
                page.js("document.getElementById(arguments[0]).focus()", focus)
                page.press("Escape")
                page.wait_until(page.ended, "Esc to end Velk with the focus on #" + focus, 10)

    def test_the_arrows_walk_both_levels_and_enter_chooses_as_a_click_does(self):
        page = self.page
        linux, = linux_frames(_rotate_y_and_drag(), self.workdir)
        self.open_with("Shift+F10")
        view = MAIN_MENU[1]
        # Each key, and the entry that has the focus after it; whether the submenu is open.
        for key, focused, submenu in [("Down", view, False), ("Down", MAIN_MENU[2], False),
                                      ("Down", MAIN_MENU[0], False), ("Up", MAIN_MENU[2], False),
                                      ("Home", MAIN_MENU[0], False), ("End", MAIN_MENU[2], False),
                                      ("Up", view, False), ("Right", VIEW_MENU[0], True),
                                      ("Up", VIEW_MENU[-1], True), ("Left", view, False),
                                      ("Enter", VIEW_MENU[0], True), ("Down", VIEW_MENU[1], True)]:
            with self.subTest("%s to %r" % (key, focused)):
                page.press(key)
                self.assertEqual(page.focused(), focused)
                expanded = page.js("return document.querySelector('#velk-menu [aria-haspopup]')"
                                   ".getAttribute('aria-expanded')")
                self.assertEqual((len(page.menu_boxes()[0]), expanded), (2, "true") if submenu else (1, "false"))
        page.after_frame(lambda: page.press("Enter"), "Enter on Rotate y")
        self.assertEqual(page.menu_entries(), [])
        self.assertEqual(page.focused(), "canvas")
        page.drag(150, 500, 10)
        self.assert_like_linux("the keyboard's Rotate y, then a drag", page.frame(), linux[0])

    def test_tab_walks_the_picture_and_the_buttons_which_take_enter_and_space_and_the_program_the_rest(self):
        page = self.page
        order = page.js(TAB_ORDER)
        self.assertEqual(order[0], "canvas")
        self.assertIn("velk-choose", order)
        frames = page.frames()
        forth, back = [page.js(FOCUSED)], []
        for _ in order[1:]:
            page.press("Tab")
            forth.append(page.js(FOCUSED))
        page.quiet()
        # (Shift, which reaches the program as a special key, as freeglut gives it, draws frames.)
        self.assertEqual(page.frames(), frames, "Tab reached the program")
        for _ in order[1:]:
            page.press("Shift+Tab")
            back.append(page.js(FOCUSED))
        self.assertEqual(forth, order, "Tab")
        self.assertEqual(back, order[-2::-1], "Shift+Tab")
        # Headless Firefox never gives its window the system's focus: there nothing on the page
        # matches :focus or :focus-visible, and a focused button takes no key.
        focused = page.js("return document.hasFocus()")
        if focused:
            style, width = page.js(CANVAS_RING)
            self.assertTrue(style != "none" and width >= 2, "the picture's focus shows as %s %s px" % (style, width))
        else:
            report("velk-web: keyboard, %s: the window never has the focus: its focus ring and a button's "
                   "keys are not seen there" % self.browser.name)
        # The picture has the keys again.
        before = page.frame()
        page.key("Down", 3)
        self.assertGreater(compare(before, page.frame()).differing, 1000, "the keys did not reach the program")
        # A button takes the keys that press it.
        page.js("window.chooserOpened = 0; document.getElementById('velk-file').addEventListener('click',"
                " e => { window.chooserOpened++; e.preventDefault(); });")
        page.js("document.getElementById('velk-choose').focus()")
        frames = page.frames()
        for times, key in enumerate(["Enter", "space"], 1):
            page.press(key)
            if focused:
                page.wait_until(lambda: page.js("return window.chooserOpened") == times, "%s to press the button" % key)
        page.quiet()
        self.assertEqual(page.frames(), frames, "the keys that pressed the button reached the program")

    def test_the_menu_and_the_controls_carry_roles_and_names(self):
        page = self.page
        page.right_click(300, 300)
        page.wait_until(page.menu_entries, "the menu to open")
        page.click_entry(MAIN_MENU[1])
        roles = page.js("""
            const role = e => e.getAttribute('role');
            const menus = Array.from(document.querySelectorAll('#velk-menu, #velk-menu .velk-submenu'));
            return [menus.map(role), menus.map(m => m.getAttribute('aria-label') || ''),
                    Array.from(document.querySelectorAll('#velk-menu .velk-menu-entry'), role),
                    Array.from(document.querySelectorAll('#velk-menu [aria-haspopup]'),
                               e => [e.textContent, e.getAttribute('aria-expanded')])];""")
        self.assertEqual(roles[0], ["menu", "menu"])
        self.assertTrue(all(roles[1]), "a menu without a name")
        self.assertEqual(roles[2], ["menuitem"] * (len(MAIN_MENU) + len(VIEW_MENU)))
        self.assertEqual(roles[3], [[MAIN_MENU[1], "true"]])
        page.press("Escape")
        # What a screen reader says for each button and for the picture.
        names = page.js("return Array.from(document.querySelectorAll('button, canvas'),"
                        " e => [e.getAttribute('data-key') || e.id, e.getAttribute('aria-label') || e.textContent.trim()])")
        self.assertEqual(sorted(key for key, _ in names if key in velk_web.CONTROLS.values()),
                         sorted(velk_web.CONTROLS.values()), "an on-screen key is missing")
        for key, name in names:
            self.assertTrue(name, "%s has no name" % key)
        # Each on-screen key shows its key and is named for what it does and the key it stands for.
        shown = page.js("return Array.from(document.querySelectorAll('#velk-touch button'),"
                        " e => [e.getAttribute('data-key'), e.textContent.trim(), e.getAttribute('aria-label')])")
        self.assertEqual({key: (text, name) for key, text, name in shown},
                         {key: (text, name) for key, text, name in ON_SCREEN_KEYS},
                         "the on-screen keys, by the key each sends: what it shows, its name")


class Chooser(Drops):
    """The drop group's cases, each file given through the "Replace a bitmap" button's chooser."""

    def give(self, name, data):
        self.page.choose_file(name, data)

    def test_the_button_opens_the_file_chooser(self):
        page = self.page
        page.js("window.chooserOpened = 0; document.getElementById('velk-file').addEventListener('click',"
                " e => { window.chooserOpened++; e.preventDefault(); });")
        page.click_on("#velk-choose")
        page.wait_until(lambda: page.js("return window.chooserOpened"), "the chooser to open")
        self.assertEqual(page.js("const f = document.getElementById('velk-file'); return [f.type, f.accept]"),
                         ["file", ".bmp,image/bmp"])



# Full screen watched from the page's first script, ahead of the page's own listeners: what the
# engine delivers of an Esc, and when full screen comes and goes.
FULL_SCREEN_WATCH = """
window.velkFullScreen = [];
window.addEventListener('keydown', e => {
    if (e.key === 'Escape') velkFullScreen.push('Esc ' + (document.fullscreenElement ? 'in' : 'out of') + ' full screen');
}, true);
document.addEventListener('fullscreenchange', () => velkFullScreen.push(document.fullscreenElement ? 'entered' : 'left'));
document.addEventListener('fullscreenerror', () => velkFullScreen.push('refused'));
"""

NO_FULL_SCREEN = "Object.defineProperty(Document.prototype, 'fullscreenEnabled', {get: () => false});"


class Layout(WebCase):
    """The page on desktops' screens: the largest square picture, with the status line and the
    messages in view, and nothing to scroll for them; the desktop's frame (?pixels=800) still the
    Linux program's at a scaled size; full screen in and out. Phones' screens, with their keys, are
    Touch's; the screens' own pixels, ScreenPixels'."""

    query = "?pixels=800"

    def tearDown(self):
        velk_web.window_screen(self.browser)
        super().tearDown()

    def test_the_picture_fits_every_desktop_without_scrolling(self):
        for name, width, height, side in DESKTOPS:
            with self.subTest(name):
                velk_web.set_screen(self.browser, width, height)
                self.assert_fits(name, width, height, side, touch=False)

    def test_the_frames_at_a_scaled_size_are_the_linux_programs(self):
        page = self.page
        view = " View Transformations "
        steps = [("key", "Down", 20), ("frame",), menu_step(view, " Rotate y "), ("drag", 150, 500, 10), ("frame",)]
        linux = linux_frames(steps, self.workdir)
        for name, width, height in [("smaller", 1366, 657), ("larger", 2560, 1440)]:
            with self.subTest(name):
                velk_web.set_screen(self.browser, width, height)
                page.load()
                left, top, right, bottom = page.rect_of("#canvas")
                self.assertNotEqual(right - left, SIZE, "the picture is not scaled")
                web = []
                page.key("Down", 20)
                web.append(page.frame())
                page.after_frame(lambda: page.choose(MAIN_MENU[1], VIEW_MENU[1]), "choosing Rotate y")
                # Ten steps to the right, each one a motion in the canvas's pixels and a frame.
                x, y = page.canvas_point(150, 500)
                self.browser.pointer([("move", int(round(x)), int(round(y))), ("down", "left")])
                for i in range(1, 11):
                    x, y = page.canvas_point(150 + 5 * i, 500)
                    page.after_step(lambda: self.browser.pointer([("move", int(round(x)), int(round(y)))]),
                                    "drag step %d" % i)
                self.browser.pointer([("up", "left")])
                page.quiet()
                web.append(page.frame())
                for what, (frame, _), browser in zip(["after 20 Down", "after Rotate y and a drag"], linux, web):
                    self.assert_like_linux("%d x %d: %s" % (width, height, what), browser, frame)

    def test_full_screen_comes_and_goes_and_esc_there_does_not_end_velk(self):
        page = self.page
        if self.browser.name == "webkit":
            self.skipTest("WebKitGTK's MiniBrowser under its driver is not tested in full screen")
        self.site.first_scripts.append(FULL_SCREEN_WATCH)
        try:
            page.load()
        finally:
            self.site.first_scripts.remove(FULL_SCREEN_WATCH)
        watched = lambda: page.js("return window.velkFullScreen")
        page.click_on("#velk-fullscreen")
        page.wait_until(watched, "full screen to come or be refused", 10)
        if watched() == ["refused"]:
            report("velk-web: full screen, %s: the request from a click is refused under the driver: %s" % (
                self.browser.name, page.log_lines()))
            self.skipTest("%s refuses full screen to a click from its driver" % self.browser.name)
        self.assertEqual(watched(), ["entered"])
        self.assertEqual(page.js("return document.fullscreenElement === document.documentElement"), True)
        self.assertEqual(page.js("return document.getElementById('velk-fullscreen').textContent"), "Leave full screen")
        at = page.js(velk_web.LAYOUT_SCRIPT)
        self.inside("the picture in full screen", at["canvas"], at["viewport"])

        before = page.frame()
        page.press("Escape")
        page.wait_until(lambda: page.ended() or not page.js("return !!document.fullscreenElement"),
                        "Esc to leave full screen", 10)
        report("velk-web: full screen, %s: Esc in full screen: %s" % (self.browser.name, ", ".join(watched())))
        self.assertFalse(page.ended(), "Esc in full screen ended Velk")
        page.wait_until(lambda: not page.js("return !!document.fullscreenElement"), "Esc to leave full screen", 10)
        page.quiet()
        self.assertFalse(page.ended(), "Esc that left full screen ended Velk")
        self.assertEqual(page.js("return document.getElementById('velk-fullscreen').textContent"), "Full screen")
        page.key("Up", 5)
        self.assertGreater(compare(before, page.frame()).differing, 1000, "the keys did not come back")

        # In and out by the button; then Esc is Velk's again, at once: only an Esc that left full
        # screen is kept from the program.
        page.click_on("#velk-fullscreen")
        page.wait_until(lambda: page.js("return !!document.fullscreenElement"), "full screen again", 10)
        page.click_on("#velk-fullscreen")
        page.wait_until(lambda: not page.js("return !!document.fullscreenElement"), "the button to leave it", 10)
        self.assertFalse(page.ended())
        page.js("document.getElementById('canvas').focus()")
        page.press("Escape")
        try:
            page.wait_until(page.ended, "Esc out of full screen to end Velk", 10)
        except AssertionError:
            self.fail("Esc right after the button left full screen did not end Velk: %s" % ", ".join(watched()))

    def test_axe_finds_nothing_at_a_desktop_size_with_or_without_the_menu(self):
        page = self.page
        velk_web.set_screen(self.browser, 1366, 657)
        page.load()
        self.assertEqual(velk_web.accessibility_violations(page), [], "the page")
        page.choose(" View Transformations ")
        self.assertEqual(velk_web.accessibility_violations(page), [], "the menu and its submenu open")
        page.close_menu()

    def test_without_the_fullscreen_api_the_button_is_hidden(self):
        page = self.page
        self.assertEqual(page.js("return document.getElementById('velk-fullscreen').getClientRects().length > 0"),
                         bool(page.js("return document.fullscreenEnabled")), "the button where there is the API")
        self.site.first_scripts.append(NO_FULL_SCREEN)
        try:
            page.load()
        finally:
            self.site.first_scripts.remove(NO_FULL_SCREEN)
        self.assertFalse(page.js("return document.getElementById('velk-fullscreen').getClientRects().length"),
                         "a full screen button without the API")


# The screens ScreenPixels draws on: CSS pixels, device pixels to a CSS pixel. A phone upright,
# where the engine's window gets that narrow, held sideways elsewhere: its picture is as large.
LAPTOP_AT_2 = ("a 1366 x 768 laptop at 2", 1366, 657, 2)
PHONE_AT_3 = ("a 390 x 844 phone at 3", 390, 844, 3)

# Every redraw slow where the drawing buffer has more than a million pixels, as on a machine that
# draws WebGL in software: a frame's clear waits 40 ms first.
SLOW_LARGE_FRAMES = """
(function () {
    const clear = WebGLRenderingContext.prototype.clear;
    WebGLRenderingContext.prototype.clear = function () {
        if (this.drawingBufferWidth * this.drawingBufferHeight > 1000000) {
            const until = performance.now() + 40;
            while (performance.now() < until) {}
        }
        return clear.apply(this, arguments);
    };
})();
"""

# The picture's size in the screen's pixels, as the engine gives it (null where it does not), and
# what the page says it draws.
_SHOWN_SIZE = """
const canvas = document.getElementById('canvas');
return new Promise(done => {
    const observer = new ResizeObserver(entries => {
        const device = entries[0].devicePixelContentBoxSize && entries[0].devicePixelContentBoxSize[0];
        observer.disconnect();
        const r = canvas.getBoundingClientRect();
        done({css: [r.width, r.height], device: device ? [device.inlineSize, device.blockSize] : null,
              ratio: devicePixelRatio, said: document.getElementById('velk-pixels').textContent});
    });
    try {
        observer.observe(canvas, {box: 'device-pixel-content-box'});
    } catch (error) {
        observer.observe(canvas);
    }
});
"""


class ScreenPixels(WebCase):
    """The picture drawn with the screen's own pixels (velk-pixels.js): on a laptop at 2 device
    pixels to a CSS pixel and a phone at 3, the drawing buffer is the picture's CSS size times that,
    and the frames after the same input are the Linux program's in a window of the buffer's size; a
    resize mid-run redraws at the new size; a finger's long press and drag and the mouse land where
    they point; the desktop's frame and the screen's pixels when the address asks; and the budget
    rule, by a table and on a machine whose large frames are slow.

    Each engine gets a scaled screen its own way (velk_web.open_browser): Chromium's
    --force-device-scale-factor, Firefox's preference layout.css.devPixelsPerPx and GTK's GDK_SCALE
    for WebKit, whose window is never narrow enough for a phone upright (there it is held sideways).
    One browser for each scale, opened when a test first needs it. The frames are taken with
    ?pixels=screen, so that a busy machine's slow redraws do not step the buffer down under the
    test."""

    touch = True

    @classmethod
    def setUpClass(cls):
        cls.site = Site(SITE)
        cls.by_scale = {}  # a page for each scale, in a browser of its own
        cls.workdir = tempfile.mkdtemp(prefix="velk-web-")
        velk_web.at_exit(lambda: shutil.rmtree(cls.workdir, ignore_errors=True))

    @classmethod
    def tearDownClass(cls):
        for page in cls.by_scale.values():
            page.browser.close()
        cls.site.close()
        shutil.rmtree(cls.workdir, ignore_errors=True)

    def setUp(self):
        self.pages = []

    def tearDown(self):
        for page in self.pages:
            if page.screen.touching:
                page.screen.up()
            self.assertEqual(page.console_errors(), [], "the browser's console shows errors")

    def open(self, screen, query=""):
        """The page loaded on a screen (a laptop's or a phone's, above) by the browser of its scale,
        with its touch screen (`screen`) and the screen's name (`name`). One page a browser, which
        keeps the errors of what it loaded before."""
        name, width, height, scale = screen
        if scale not in self.by_scale:
            browser = velk_web.open_browser(touch=self.touch, scale=scale)
            page = self.by_scale[scale] = Page(browser, self.site)
            page.screen = velk_web.touchscreen(browser, self.site)
        page = self.by_scale[scale]
        browser, touch = page.browser, page.screen
        page.query, page.name = query, name
        if page not in self.pages:
            self.pages.append(page)
        phone = width < height
        touch.emulate(width, height, scale, mobile=phone)
        if phone and "narrow" in touch.cannot:
            touch.emulate(height, width, scale)
            page.name = name.replace("phone", "phone held sideways")
        self.browser = browser
        page.load()
        return page

    def assert_drawn_with_the_screens_pixels(self, page, scale):
        shown = page.js(_SHOWN_SIZE)
        buffer = page.buffer()
        for got, css in zip(buffer, shown["css"]):
            self.assertLessEqual(abs(got - css * scale), 1, "on %s the buffer is %r for a picture of %r CSS pixels"
                                 % (page.name, buffer, shown["css"]))
        if shown["device"]:
            self.assertEqual(list(buffer), shown["device"], "the buffer is not the engine's device pixel box")
        self.assertEqual(shown["ratio"], scale, "devicePixelRatio")
        self.assertIn("%d x %d" % buffer, shown["said"], "what the page says it draws")
        return buffer, shown

    def test_the_buffer_is_the_pictures_size_in_the_screens_pixels(self):
        for screen, query, drawn in [(LAPTOP_AT_2, "", "screen"), (PHONE_AT_3, "", "screen"),
                                     (("the test window at 2",) + velk_web.WINDOW + (2,), "", "screen"),
                                     (("a 1366 x 768 laptop at 1", 1366, 657, 1), "", "screen"),
                                     (LAPTOP_AT_2, "?pixels=screen", "screen"), (PHONE_AT_3, "?pixels=800", 800),
                                     (LAPTOP_AT_2, "?pixels=1000", "screen")]:
            with self.subTest("%s, %s" % (screen[0], query or "as the page chooses")):
                page = self.open(screen, query)
                if drawn == "screen":
                    buffer, shown = self.assert_drawn_with_the_screens_pixels(page, screen[3])
                else:
                    buffer, shown = page.buffer(), page.js(_SHOWN_SIZE)
                    self.assertEqual(buffer, (SIZE, SIZE), "the buffer when the address asks for pixels=800")
                self.assertEqual(page.frame().width, buffer[0], "the frame's width")
                asked = [line for line in page.log_lines() if "pixels=" in line]
                self.assertEqual(bool(asked), query == "?pixels=1000", "what the page says of the address: %r" % asked)
                report("velk-web: screen pixels, %s, %s%s: the picture %g x %g CSS pixels, drawn %d x %d; %s" % (
                    self.browser.name, page.name, " (%s)" % query if query else "", shown["css"][0], shown["css"][1],
                    buffer[0], buffer[1], shown["said"]))

    def test_frames_at_the_screens_pixels_are_the_linux_programs_in_a_window_of_that_size(self):
        for screen in [LAPTOP_AT_2, PHONE_AT_3]:
            with self.subTest(screen[0]):
                page = self.open(screen, "?pixels=screen")
                width, height = self.assert_drawn_with_the_screens_pixels(page, screen[3])[0]
                start_eye, origin = (3, 1, 7), (0, 0, 0)
                car = Car()
                steps = [("window", width, height), ("frame", car.view(start_eye, origin))]
                steps += [("key", "Down", 20), ("frame", car.view(start_eye, origin))]
                car.drive(-0.1, 20)
                # Thirty steps right of the press point, each one a frame.
                steps += [menu_step(" View Transformations ", " Translate x "), ("drag", 200, 600, 30)]
                steps.append(("frame", car.view((start_eye[0] + 1.6, start_eye[1] + 1, start_eye[2] + 1), origin)))
                names = ["the first frame", "after 20 Down", "after Translate x and a 30-step drag"]
                linux = linux_frames(steps, self.workdir)
                web = _walk(page, steps[1:])
                for name, (frame, mask), browser in zip(names, linux, web):
                    self.assert_like_linux("%s, %d x %d: %s" % (page.name, width, height, name), browser, frame, mask,
                                           OTHER_SIZES_GOALS)

    def test_a_resize_or_a_turn_mid_run_redraws_at_the_new_size(self):
        # The laptop's window made smaller, its picture from 641 to 561 CSS pixels; a small phone
        # turned, its picture from 344 (as wide as the phone, less the margins) to 304 (what the
        # keys beside it leave of its width).
        for name, screen, (width, height) in [("the laptop's window made smaller", LAPTOP_AT_2, (1280, 577)),
                                              ("a 360 x 640 phone at 3 turned", ("a 360 x 640 phone at 3", 360, 640, 3),
                                               (640, 360))]:
            with self.subTest(name):
                page = self.open(screen, "?pixels=screen")
                if page.name != screen[0]:
                    self.skipTest("%s's window is never as narrow as the phone upright" % self.browser.name)
                first = page.buffer()
                page.key("Down", 10)
                before = page.frames()
                page.screen.emulate(width, height, screen[3], mobile=screen[1] < screen[2])
                page.wait_until(lambda: page.buffer() != first, "the buffer to follow the picture")
                page.wait_until(lambda: page.frames() > before, "the resize alone to redraw")
                page.quiet()
                page.name = name
                resized = self.assert_drawn_with_the_screens_pixels(page, screen[3])[0]
                after = page.frame()
                page.key("Up", 5)
                steps = [("window",) + first, ("key", "Down", 10), ("window",) + resized, ("frame",), ("key", "Up", 5),
                         ("frame",)]
                linux = linux_frames(steps, self.workdir)
                for what, (frame, _), browser in zip(["resized", "after 5 Up"], linux, [after, page.frame()]):
                    self.assert_like_linux("%s, %d x %d to %d x %d: %s" % (name, first[0], first[1], resized[0],
                                                                            resized[1], what),
                                           browser, frame, goals=OTHER_SIZES_GOALS)

    def test_a_long_press_a_finger_and_the_mouse_land_where_they_point(self):
        page = self.open(PHONE_AT_3, "?pixels=screen")
        width, height = page.buffer()
        # The mouse goes to whole CSS pixels, three of the canvas's; so does a finger where the
        # engine has it only at whole CSS pixels.
        within = 3 + 1
        finger = within if "fractions" in page.screen.cannot else 1

        def pointer():
            page.wait_until(lambda: page.js("return window.velk.pointer"), "the pointer to reach the program")
            got = page.js("const at = window.velk.pointer; window.velk.pointer = null; return at;")
            return got

        # Left of the middle, where the menu has room to open at the finger.
        col, row = width // 6, height // 3
        x, y = page.canvas_point(col, row)
        page.js("window.velk.pointer = null")
        page.screen.down(x, y)
        page.wait_until(page.menu_entries, "the menu to open at a long press")
        page.screen.up()
        got = pointer()
        self.assertLessEqual(max(abs(got[0] - col), abs(got[1] - row)), finger,
                             "a long press at (%d, %d) reached the program at %r" % (col, row, got))
        left, top = page.menu_boxes()[0][0][:2]
        self.assertLessEqual(abs(left - x) + abs(top - y), 2, "the menu opens at the finger")
        page.screen.tap(*page.entry_centre(MAIN_MENU[1]))
        page.wait_until(lambda: len(page.menu_boxes()[0]) == 2, "the submenu to open")
        page.after_frame(lambda: page.screen.tap(*page.entry_centre(VIEW_MENU[1])), "Rotate y")

        # Ten steps to the right, each one a frame, from a third of the way across; each is more
        # than a finger may wander in a long press (12 CSS pixels), so the menu does not open.
        start, step = (width // 3, 2 * height // 3), 36
        page.screen.down(*page.canvas_point(*start))
        for i in range(1, 11):
            page.after_step(lambda: page.screen.move(*page.canvas_point(start[0] + step * i, start[1])), "step %d" % i)
        got = pointer()
        page.screen.up()
        page.quiet()
        end = (start[0] + 10 * step, start[1])
        self.assertLessEqual(max(abs(got[0] - end[0]), abs(got[1] - end[1])), finger,
                             "the drag's last step, at %r, reached the program at %r" % (end, got))
        self.assertEqual(page.menu_entries(), [], "the drag opened the menu")
        linux, = linux_frames([("window", width, height), menu_step(" View Transformations ", " Rotate y "),
                               ("drag", 150, 500, 10), ("frame",)], self.workdir)
        self.assert_like_linux("%s, %d x %d: a finger's drag after Rotate y" % (page.name, width, height),
                               page.frame(), linux[0], goals=OTHER_SIZES_GOALS)

        # A CSS pixel in from the edges, where the mouse's whole CSS pixel is still on the canvas.
        for col, row in [(3, 3), (width - 4, height - 4), (width // 2, height // 4)]:
            with self.subTest("the mouse at (%d, %d)" % (col, row)):
                page.click_at(*[int(round(v)) for v in page.canvas_point(col, row)])
                got = pointer()
                self.assertLessEqual(max(abs(got[0] - col), abs(got[1] - row)), within,
                                     "the mouse at (%d, %d) reached the program at %r" % (col, row, got))

    def test_the_budget_rule_steps_down_from_slow_sizes_to_the_first_fast_one(self):
        # (the screen's side, the median redraw at each side drawn at, in ms), the side to draw at
        cases = [((1282, {}), 1282), ((1282, {1282: 20}), 1282), ((1282, {1282: 33}), 1282),
                 ((1282, {1282: 40}), 1025), ((1282, {1282: 40, 1025: 34}), 820),
                 ((1282, {1282: 40, 1025: 34, 820: 35}), 800), ((1000, {1000: 40}), 800),
                 ((700, {700: 90}), 700), ((800, {800: 100}), 800), ((2400, {1600: 40}), 1536),
                 ((2400, {1920: 50, 1200: 20}), 1536), ((1600, {1024: 50}), 819), ((1122, {2400: 80}), 1122)]
        page = self.open(LAPTOP_AT_2)
        got = page.js("""return import('./velk-pixels.js').then(pixels => arguments[0].map(([screen, measured]) =>
            pixels.budgetSide(screen, new Map(Object.entries(measured).map(([side, ms]) => [Number(side), ms])))));""",
                      [[screen, {str(side): ms for side, ms in measured.items()}] for (screen, measured), _ in cases])
        for ((screen, measured), want), side in zip(cases, got):
            with self.subTest("%d, %r" % (screen, measured)):
                self.assertEqual(side, want)

        # A machine whose frames of more than a million pixels take 40 ms: the laptop's 1282 and the
        # first step down, 1025, are too slow, 820 is not.
        self.site.first_scripts.append(SLOW_LARGE_FRAMES)
        try:
            page = self.open(LAPTOP_AT_2)
        finally:
            self.site.first_scripts.remove(SLOW_LARGE_FRAMES)
        sizes = [page.buffer()]
        for i in range(15):
            page.key("Up" if i % 2 == 0 else "Down")
            if page.buffer() != sizes[-1]:
                sizes.append(page.buffer())
        # The engine's own redraws at 820 may be slow too on a busy machine: then it ends at 800.
        self.assertEqual(sizes[:3], [(1282, 1282), (1025, 1025), (820, 820)], "the sizes drawn at, in turn")
        self.assertIn(sizes[3:], [[], [(800, 800)]], "the sizes drawn at after 820")
        said = page.js("return document.getElementById('velk-pixels').textContent")
        self.assertTrue("%d x %d" % sizes[-1] in said and "1282 x 1282" in said and "?pixels=screen" in said, said)
        report("velk-web: screen pixels, %s, slow large frames: drawn at %s in turn; %s" % (
            self.browser.name, ", ".join("%d x %d" % size for size in sizes), said))


# The worker's registration, and the first frame it came after: the page must not register it
# before, as the files it keeps would be fetched beside those the first frame waits for.
REGISTRATION_WATCH = """
if (window.ServiceWorkerContainer) {
    const register = ServiceWorkerContainer.prototype.register;
    ServiceWorkerContainer.prototype.register = function () {
        window.velkRegisteredAfter = window.velk ? window.velk.frames : -1;
        return register.apply(this, arguments);
    };
}
"""

# The build after the one a test visited, changing a module and the program: each marks the page.
NEXT_BUILD = {"velk-end.js": "window.velkNextModule = true;\n", "velk.js": "window.velkNextProgram = true;\n"}
NEXT_BUILD_SEEN = "return [!!window.velkNextModule, !!window.velkNextProgram]"


class App(WebCase):
    """The page as an app: its manifest, a service worker that keeps exactly the site's files and
    starts the page from them whatever the server does, an install that fails leaving nothing, and
    a new build that takes over. Each test serves its own copy of the site, on a port (an origin,
    with its own worker) of its own."""

    # What the server does to the installed app, and the longest it may then take to start: at
    # once, whatever it does; a minute and more where the page waits for the server.
    FAULTS = [("with 404 for every file", 404), ("with 503 for every file", 503),
              ("answering nothing for a minute", ("hang", 60)), ("refusing to connect", "refuse")]
    START_S = 15

    def setUp(self):
        self.pages = []

    def tearDown(self):
        for page in self.pages:
            self.assertEqual(page.console_errors(), [], "the browser's console shows errors")
        if "cdp" in self.browser.capabilities:
            self.browser.cdp("Network.emulateNetworkConditions",
                             {"offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})

    def serve(self, **options):
        """A copy of the site, served with a worker (Site's options), and a page for it."""
        folder = tempfile.mkdtemp(prefix="velk-site-", dir=self.workdir)
        shutil.copytree(SITE, folder, dirs_exist_ok=True)
        page = Page(self.browser, Site(folder, worker=True, **options))
        self.pages.append(page)
        return page, folder

    def visit(self, path="", **options):
        """A copy of the site, served, and its page visited once (at `path`): until the service
        worker is active with its cache filled. Returns the page and the copy's folder."""
        page, folder = self.serve(**options)
        page.load(path=path)
        self.require_worker(page)
        page.wait_until(lambda: self.cached(page) == [self.version(folder)], "the service worker's cache")
        return page, folder

    def require_worker(self, page):
        if page.js(velk_web.APP_STATE_SCRIPT) is None:
            self.skipTest("%s gives the page no service worker" % self.browser.name)

    @staticmethod
    def version(folder):
        with open(os.path.join(folder, "velk-sw.js")) as f:
            return re.search(r"const CACHE = '([^']+)'", f.read()).group(1)

    @staticmethod
    def site_files(folder):
        return sorted(set(os.listdir(folder)) - {"velk-sw.js", "velk-web.zip"})

    def cached(self, page):
        state = page.js(velk_web.APP_STATE_SCRIPT)
        return sorted(state["caches"]) if state["active"] else []

    def cut_network(self, page):
        """The network gone: the site's server stopped, and in Chromium the page offline too."""
        page.site.close()
        if "cdp" in self.browser.capabilities:
            self.browser.cdp("Network.enable", {})
            self.browser.cdp("Network.emulateNetworkConditions",
                             {"offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})

    def start_again(self, page, path=""):
        """The installed app started anew, as from its icon: it must start, and at once."""
        started = time.monotonic()
        try:
            page.load(path=path)
        except AssertionError as error:
            self.fail("the app did not start (%s): it says %r, %r" % (error, page.status(), page.log_lines()))
        took = time.monotonic() - started
        self.assertIn("Velk is running", page.status())
        self.assertLess(took, self.START_S, "the app took %.1f s to start" % took)
        return took

    def new_build(self, folder, files):
        """The next build in `folder`: the files given their new ends, and the worker written anew
        as the build writes it."""
        old = self.version(folder)
        for name, end in files.items():
            with open(os.path.join(folder, name), "a", encoding="utf-8") as f:
                f.write(end)
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        subprocess.run(["bash", "-c", 'source "$1/scripts/web.sh" && velk_web_finish "$2"', "velk-web", root, folder],
                       check=True)
        new = self.version(folder)
        self.assertNotEqual(new, old, "the next build's service worker has the old version")
        return new

    def offered(self, page):
        return page.js("const offer = document.getElementById('velk-update'); return !offer.hidden;")

    def test_the_service_worker_keeps_exactly_the_sites_files(self):
        page, folder = self.visit()
        self.assertEqual(page.js(velk_web.CACHED_FILES_SCRIPT, self.version(folder)), self.site_files(folder))

    def test_the_installed_app_starts_from_its_cache_whatever_the_server_does(self):
        page, _ = self.visit()
        first = page.frame()
        for name, fault in self.FAULTS:
            with self.subTest(name):
                if fault == "refuse":
                    self.cut_network(page)
                else:
                    page.site.faults = {None: fault}
                took = self.start_again(page)
                self.assertEqual(compare(first, page.frame()).differing, 0, "the first frame")
                page.key("Up", 5)
                self.assertGreater(compare(first, page.frame()).differing, 1000, "the keys do not drive it")
                report("velk-web: app, %s: started %s in %.2f s" % (self.browser.name, name, took))
                page.site.released.set()

    def test_a_first_visit_fetches_each_file_once_and_registers_the_worker_after_the_first_frame(self):
        page, folder = self.serve()
        page.site.first_scripts.append(REGISTRATION_WATCH)
        page.load()
        self.require_worker(page)
        page.wait_until(lambda: self.cached(page) == [self.version(folder)], "the service worker's cache")
        self.assertEqual(page.js("return window.velkRegisteredAfter"), 1, "the frames drawn when the worker registered")
        if self.browser.name == "webkit":
            self.skipTest("WebKit under its driver keeps no HTTP cache, so there the worker fetches every file again")
        bodies = {}
        # Chromium keeps the documents it navigates to apart in its HTTP cache, where no fetch of
        # the worker's finds them: the page comes twice there, all else once.
        page_twice = self.browser.name == "chromium"
        for path, status in page.site.requests:
            name = path.split("?")[0][1:] or "index.html"
            self.assertIn(status, (200, 304), "%s was answered %s" % (path, status))
            if status == 200:
                bodies[name] = bodies.get(name, 0) + 1
        self.assertEqual(sorted(bodies), sorted(self.site_files(folder) + ["velk-sw.js"]), "the files fetched")
        self.assertEqual({name: n for name, n in bodies.items() if n > 1}, {"index.html": 2} if page_twice else {},
                         "files fetched more than once")

    def test_an_install_that_fails_leaves_no_cache_and_is_tried_again_at_the_next_visit(self):
        page, folder = self.serve()
        page.site.faults = {"velk-512.png": 404}
        page.load()
        self.require_worker(page)
        page.wait_until(lambda: ("/velk-512.png", 404) in page.site.requests, "the worker to ask for velk-512.png")
        page.wait_until(lambda: not page.js("return navigator.serviceWorker.getRegistration().then(r => !!r)"),
                        "the failed install to end")
        self.assertEqual(page.js("return caches.keys()"), [], "a cache left by the install that failed")
        self.assertIn("Velk is running", page.status())
        self.assertEqual(page.log_lines(), [], "the page said something about it")
        page.site.faults = {}
        page.load()
        page.wait_until(lambda: self.cached(page) == [self.version(folder)], "the service worker's cache, the next visit")
        self.cut_network(page)
        self.start_again(page)

    def test_a_site_under_a_path_starts_from_its_cache_at_addresses_with_a_query(self):
        page, folder = self.visit(path="?from=a-link", base="/games/velk/")
        self.assertEqual(page.js(velk_web.CACHED_FILES_SCRIPT, self.version(folder)),
                         ["games/velk/" + name for name in self.site_files(folder)])
        self.cut_network(page)
        for path in ["", "?shared=1", "index.html", "index.html?x=1#y"]:
            with self.subTest(path=path):
                self.start_again(page, path)

    def test_a_new_build_is_offered_at_once_and_taken_at_the_next_start(self):
        page, folder = self.visit()
        # The page itself: a changed title.
        with open(os.path.join(folder, "index.html"), encoding="utf-8") as f:
            html = f.read()
        with open(os.path.join(folder, "index.html"), "w", encoding="utf-8") as f:
            f.write(html.replace("<title>Velk</title>", "<title>Velk, the next build</title>"))
        new = self.new_build(folder, {})
        self.start_again(page)
        self.assertEqual(page.js("return document.title"), "Velk", "the next build's page at once")
        page.wait_until(lambda: self.offered(page), "the page to offer the new version")
        # Told to, the page restarts with it.
        page.click_on("#velk-update-button")
        page.wait_until(lambda: page.js("return document.title") == "Velk, the next build", "the new build's page")
        page.wait_until(lambda: page.frames() >= 1, "its first frame")
        page.wait_until(lambda: self.cached(page) == [new], "the new build's cache alone")
        self.assertFalse(self.offered(page), "a new version offered again")
        self.cut_network(page)
        self.start_again(page)
        self.assertEqual(page.js("return document.title"), "Velk, the next build",
                         "without the network, the old build's page was served")

    def test_a_new_build_of_files_served_with_ordinary_caching_headers_takes_over_at_the_next_start(self):
        # As static hosts serve them: a copy is fresh for an hour, so a worker that took the
        # browser's cached copies would keep the old build's files under the new build's name.
        page, folder = self.visit(cache="max-age=3600")
        new = self.new_build(folder, NEXT_BUILD)
        self.start_again(page)
        self.assertEqual(page.js(NEXT_BUILD_SEEN), [False, False], "the old build at once")
        page.wait_until(lambda: self.offered(page), "the page to offer the new version")
        # Not taken: the app is closed (gone for good, as its window would be, not kept for the
        # back button), then started again.
        page.js("window.addEventListener('unload', function () {});")
        self.browser.navigate("about:blank")
        self.start_again(page)
        self.assertEqual(page.js(NEXT_BUILD_SEEN), [True, True], "the next start: the new build's module and program")
        page.wait_until(lambda: self.cached(page) == [new], "the new build's cache alone")
        self.cut_network(page)
        self.start_again(page)
        self.assertEqual(page.js(NEXT_BUILD_SEEN), [True, True], "without the network, the new build")

    def test_a_new_build_deployed_half_way_is_not_kept_until_all_of_it_is_there(self):
        # A host that puts the files up one by one: the new page and worker, and the new module, are
        # there, the new program is not. A worker that kept what the server sends would keep the
        # old program under the new build's name, for good.
        page, folder = self.visit()
        old = self.version(folder)
        built = tempfile.mkdtemp(prefix="velk-next-", dir=self.workdir)
        shutil.copytree(folder, built, dirs_exist_ok=True)
        self.new_build(built, NEXT_BUILD)
        for name in ("index.html", "velk-sw.js", "velk-end.js"):
            shutil.copy(os.path.join(built, name), folder)
        with open(os.path.join(built, "velk-sw.js")) as f:
            program = "/" + re.search(r'"(velk\.js\?v=[0-9a-f]+)"', f.read()).group(1)
        self.start_again(page)
        page.wait_until(lambda: (program, 200) in page.site.requests, "the new worker to ask for the new velk.js")
        page.wait_until(lambda: page.js("return navigator.serviceWorker.getRegistration().then(r => !r.installing)"),
                        "the new build's install to end")
        self.assertFalse(page.js("return navigator.serviceWorker.getRegistration().then(r => !!r.waiting)"),
                         "a new build was kept without all of its files")
        self.assertFalse(self.offered(page), "a new version offered without all of its files")
        self.assertEqual(self.cached(page), [old])
        self.assertEqual(page.js(NEXT_BUILD_SEEN), [False, False])
        # The rest is up: the next start takes it.
        shutil.copy(os.path.join(built, "velk.js"), folder)
        self.start_again(page)
        page.wait_until(lambda: self.offered(page), "the page to offer the new version")
        page.click_on("#velk-update-button")
        page.wait_until(lambda: page.js(NEXT_BUILD_SEEN) == [True, True], "the new build")

    def test_the_manifest_names_the_app_and_its_icons_and_leaves_no_installability_errors(self):
        page, folder = self.visit()
        with open(os.path.join(folder, "velk.webmanifest"), encoding="utf-8") as f:
            manifest = json.load(f)
        self.assertEqual((manifest["name"], manifest["short_name"]), ("Velk", "Velk"))
        self.assertIn(manifest["display"], ("standalone", "fullscreen"))
        self.assertTrue(manifest["theme_color"])
        sizes = page.js("""return Promise.all(arguments[0].map(icon => new Promise(done => {
            const image = new Image();
            image.onload = () => done([icon.sizes, image.naturalWidth + 'x' + image.naturalHeight]);
            image.onerror = () => done([icon.sizes, 'not loaded']);
            image.src = icon.src;
        })));""", manifest["icons"])
        self.assertEqual(sorted(sizes), [["192x192", "192x192"], ["512x512", "512x512"]])
        if "cdp" not in self.browser.capabilities:
            return
        errors = self.browser.cdp("Page.getInstallabilityErrors")
        self.assertEqual(errors.get("installabilityErrors"), [], "Chromium would not install it")
        shown = self.browser.cdp("Page.getAppManifest")
        self.assertEqual(shown.get("errors"), [], "Chromium's reading of the manifest")
        report("velk-web: app, chromium: no installability errors; the manifest %s" % shown.get("url"))


if __name__ == "__main__":
    unittest.main()

/*
 * Runs velk as a child process and drives and watches it over an X connection of its own. The
 * constructor settles the directory and the log file and hands over to start, which writes the
 * bitmaps, connects, and calls launch until velk's window is found; the input and picture methods
 * rely on the display_ and window_ this leaves behind. The waits repeat a check through pollUntil,
 * those for pictures and probes by grabbing the window afresh each time. running collects the
 * child's exit status and sets reaped_, after which pid_ must not be used again. stop undoes all
 * of it, from the destructor or after a failed start.
 */
#include "velk_session.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xcomposite.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bmp24.h"

// The extern declaration in the header gives these constants external linkage; without it a const
// at namespace scope would be private to this file and the tests could not link to it.
const Rgb kGrassA{40, 180, 40};
const Rgb kGrassB{220, 200, 40};
const Rgb kWallColour{150, 150, 150};
const Rgb kCarSheet{255, 255, 255};

namespace {

// Generous: a frame of the software rasteriser takes a fraction of a second, but a loaded machine
// may be slow. Only a broken program waits this long.
const auto kPatience = std::chrono::seconds(30);

// Calls `done` at least once and looks at the clock only after it has said no, so a condition that
// already holds costs no sleep. Callers let `done` store what it saw in captured variables, which
// then hold the last look, also after a timeout.
template <typename F>
bool pollUntil(F done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A window that goes away between listing and asking (a menu closing) is not an error here.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// A picture in vertical stripes: every row alike.
void writeBmp(const std::string& path, int width, int height, const std::function<Rgb(int col)>& colourOfColumn) {
    // The row argument is dropped, so it makes no difference from which end bmp24 counts the rows.
    const std::vector<unsigned char> bytes = bmp24(width, height, [&](int col, int) {
        const Rgb c = colourOfColumn(col);
        // Channels have to lie in 0..255: the cast keeps the low eight bits, so 256 would turn
        // into 0.
        return BmpTexel{static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g), static_cast<unsigned char>(c.b)};
    });
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<Window> children(Display* d) {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    // Xlib allocates the list, hence the copy and the XFree. The windows come in stacking order,
    // bottom first, not in order of age. A failed query gives an empty list.
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) {
        out.assign(kids, kids + n);
        XFree(kids);
    }
    return out;
}

// Fills `attributes` on the way, so callers may read the size from it, but only after a true
// result.
bool viewable(Display* d, Window w, XWindowAttributes* attributes) {
    return XGetWindowAttributes(d, w, attributes) && attributes->map_state == IsViewable;
}

bool titled(Display* d, Window w, const char* title) {
    char* name = nullptr;
    // A window without a name leaves `name` null, which must be ruled out before a std::string is
    // made from it.
    const bool same = XFetchName(d, w, &name) && name && std::string(name) == title;
    if (name)
        XFree(name);
    return same;
}

// A file that cannot be opened reads as empty.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

bool samePicture(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height)
        return false;
    // Equal sizes make the two pixel vectors equally long, as grab fills them, so one index serves
    // both. Two empty pictures count as the same.
    for (size_t i = 0; i < a.pixels.size(); i++)
        if (a.pixels[i].r != b.pixels[i].r || a.pixels[i].g != b.pixels[i].g || a.pixels[i].b != b.pixels[i].b)
            return false;
    return true;
}

bool writePicture(const Picture& p, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << p.width << " " << p.height << "\n255\n";
    for (const Rgb& c : p.pixels) {
        out.put(static_cast<char>(c.r));
        out.put(static_cast<char>(c.g));
        out.put(static_cast<char>(c.b));
    }
    return static_cast<bool>(out);
}

// writeBmp has closed its file by the time it returns, so the rename moves a finished bitmap.
// Keeping the new file in the same directory keeps both names on one file system, where rename
// replaces the old file in a single step.
void replaceGrassBitmap(const std::string& path, Rgb first, Rgb second) {
    writeBmp(path + ".new", 2, 2, [&](int col) { return col == 0 ? first : second; });
    std::filesystem::rename(path + ".new", path);
}

Program Program::underTest() {
    const char* program = getenv("VELK_E2E_PROGRAM");
    const char* launcher = getenv("VELK_E2E_LAUNCHER");
    // An empty variable counts as unset, and the launcher is then ignored as well: it applies only
    // to a program named through the environment.
    if (!program || !*program)
        return native();
    return {program, launcher ? launcher : ""};
}

Program Program::native() { return {VELK_BINARY, ""}; }

std::string VelkSession::output() const { return readFile(log_); }

VelkSession::VelkSession(const SessionSetup& setup) : setup_(setup) {
    // Checked before anything is created, so this throw leaves nothing to clean up. Without it,
    // start would go on trying to connect for the whole of kPatience.
    if (!getenv("DISPLAY"))
        throw std::runtime_error("DISPLAY is not set: the end-to-end tests need an X server (Xvfb)");
    if (setup_.directory.empty()) {
        char pattern[] = "/tmp/velk-e2e-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("cannot make a scratch directory");
        dir_ = pattern;
        log_ = dir_ + "/velk.log";
    } else {
        dir_ = setup_.directory;
        char pattern[] = "/tmp/velk-e2e-log-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0)
            throw std::runtime_error("cannot make a scratch file");
        // Only the unique name is wanted; launch opens the file again in the child.
        close(fd);
        log_ = pattern;
    }
    // The destructor does not run for an object whose constructor throws, so a child already
    // started, the connection and the scratch files have to be cleared away here.
    try {
        start();
    } catch (...) {
        stop();
        throw;
    }
}

void VelkSession::start() {
    for (const char* name : {"grass.bmp", "Wall.bmp", "car.bmp"}) {
        const std::string file = name;
        if (!setup_.directory.empty() || file == setup_.missingBitmap)
            continue;
        if (setup_.committedBitmaps)
            std::filesystem::copy_file(std::string(VELK_ASSETS_DIR) + "/" + file, path(file));
        else if (file == "grass.bmp")
            writeBmp(path(file), 2, 2, [](int col) { return col == 0 ? kGrassA : kGrassB; });
        else
            writeBmp(path(file), 1, 1, [&](int) { return file == "Wall.bmp" ? kWallColour : kCarSheet; });
    }

    // Xlib's default handler ends the process on an error such as a vanished window. With this one
    // the failed call merely returns zero, which the callers check. The handler holds for the
    // whole test process, not just this session.
    XSetErrorHandler(ignoreXErrors);
    // A connection attempt that meets the X server busy (say, still tidying up after the previous
    // session's program) is refused now and then; a moment later it goes through.
    pollUntil([&] { return (display_ = XOpenDisplay(nullptr)) != nullptr; });
    if (!display_)
        throw std::runtime_error("cannot connect to the X server of DISPLAY");
    // The child inherits this descriptor at fork; closing it on exec keeps velk from holding the
    // test's own connection open.
    fcntl(ConnectionNumber(display_), F_SETFD, FD_CLOEXEC);

    // velk meets the same refusals (GLUT's words, or Wine's); only then is it started again.
    for (int attempt = 1; !launch(); attempt++) {
        const std::string said = output();
        // A refusal on the first or second attempt leads to another launch, on the third it
        // throws; any other output throws at once. launch empties the log each time, so `said`
        // holds the words of the last attempt only.
        if (attempt == 3 || (said.find("failed to open display") == std::string::npos &&
                             said.find("no driver could be loaded") == std::string::npos))
            throw std::runtime_error("velk did not map a window titled \"Velk Final\"; it said: " + said);
    }
    Window child;
    // Measured once: moveTo keeps adding this origin, which resize leaves alone because it changes
    // the size and not the position.
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &originX_, &originY_, &child);
    // No window manager: give the window the keyboard, and the pointer a place inside it. A
    // Windows program under Wine takes keys only once it is active, which a click in it makes it;
    // velk itself does nothing with a click that does not move.
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    // The pointer goes first, because a faked click lands wherever the pointer is.
    moveTo(400, 400);
    button(1, true);
    button(1, false);
}

bool VelkSession::launch() {
    // Taken before the fork, so that a window left over from another program, even one with the
    // same title, is not mistaken for velk's. openMenus filters with the same list.
    before_ = children(display_);
    reaped_ = false;
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    // The child leaves through exec or _exit; a plain exit would run the test process's exit
    // handlers and flush its copied buffers a second time. To the parent, 126 and 127 are simply a
    // program that ended without a window.
    if (pid_ == 0) {
        if (chdir(dir_.c_str()) != 0)
            _exit(126);
        // Both streams share one open file and so one write position, which keeps them from
        // overwriting each other. If the log cannot be opened, velk runs on with the test's own
        // output.
        const int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        // In a sanitizer build the GL driver is unloaded before the leak check runs, so its
        // allocations show without a module name that a suppression could match, and the exit
        // status we test would turn to 1. The program's own leaks are the unit tests' business.
        const char* asan = getenv("ASAN_OPTIONS");
        // With "abort_on_error=1" already set this gives "abort_on_error=1:detect_leaks=0"; with
        // nothing set, just "detect_leaks=0".
        const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        const Program& program = setup_.program;
        // execlp searches PATH, so a launcher can be a bare name like wine; execl takes the path
        // as it stands, and a relative one would count from dir_ after the chdir.
        if (program.launched())
            execlp(program.launcher.c_str(), program.launcher.c_str(), program.path.c_str(), static_cast<char*>(nullptr));
        else
            execl(program.path.c_str(), program.path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }

    // Ends early when the child is gone, so a crash at start does not cost the full wait. The
    // window must also be viewable, since setting the focus on an unmapped one is an X error.
    pollUntil([&] {
        if (!running())
            return true;
        for (Window w : children(display_)) {
            XWindowAttributes a;
            if (std::find(before_.begin(), before_.end(), w) == before_.end() && titled(display_, w, "Velk Final") &&
                viewable(display_, w, &a)) {
                window_ = w;
                return true;
            }
        }
        return false;
    });
    // The poll succeeds for a found window and for an ended program alike; only window_ tells them
    // apart.
    return window_ != 0;
}

VelkSession::~VelkSession() { stop(); }

// Has to cope with a start that failed at any point. The test for pid_ > 0 matters: kill with -1
// would signal every process the user may signal. Once reaped, the number may belong to another
// process.
void VelkSession::stop() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        reaped_ = true;
    }
    if (display_)
        XCloseDisplay(display_);
    display_ = nullptr;
    // The overloads taking an error code do not throw, which matters in a destructor and while
    // another exception is being handled.
    std::error_code ignored;
    if (setup_.directory.empty())
        std::filesystem::remove_all(dir_, ignored);
    else
        std::filesystem::remove(log_, ignored);
}

// Waits until the server has processed the requests sent so far; that says nothing about whether
// velk has reacted, so tests still have to poll.
void VelkSession::sync() { XSync(display_, False); }

Picture VelkSession::grab() {
    Picture p;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, window_, &a))
        return p;
    // A redirected window's pixmap is made anew at each resize.
    const Pixmap kept = redirected_ ? XCompositeNameWindowPixmap(display_, window_) : 0;
    // Reading a window directly works only while it lies wholly on the screen; the pixmap of a
    // redirected window has no such limit.
    XImage* image = XGetImage(display_, kept ? kept : window_, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (kept)
        XFreePixmap(display_, kept);
    if (!image)
        return p;
    // The window's visual says where the colours are: an image of a pixmap has no masks.
    const unsigned long red = a.visual->red_mask, green = a.visual->green_mask, blue = a.visual->blue_mask;
    p.width = a.width;
    p.height = a.height;
    p.pixels.resize(static_cast<size_t>(a.width) * a.height);
    for (int row = 0; row < a.height; row++)
        for (int col = 0; col < a.width; col++) {
            const unsigned long v = XGetPixel(image, col, row);
            // Each channel is masked and shifted down by its mask's trailing zero bits. With masks
            // 0xff0000, 0xff00 and 0xff, the value 0x28b428 gives (40, 180, 40), which is kGrassA.
            p.pixels[static_cast<size_t>(row) * a.width + col] = {static_cast<int>((v & red) >> __builtin_ctzl(red)),
                                                                  static_cast<int>((v & green) >> __builtin_ctzl(green)),
                                                                  static_cast<int>((v & blue) >> __builtin_ctzl(blue))};
        }
    XDestroyImage(image);
    return p;
}

bool VelkSession::waitForChange(const Picture& before) {
    return pollUntil([&] { return !samePicture(grab(), before); });
}

// Compares to the bit, size included, so `picture` should come from an earlier grab at the same
// window size.
bool VelkSession::waitForSame(const Picture& picture) {
    return pollUntil([&] { return samePicture(grab(), picture); });
}

namespace {

// Keeps the picture a failed expectation saw, for a person to look at.
std::string savePicture(const Picture& p) {
    // The counter separates failures within one process, the process id those of tests running
    // side by side.
    static int count = 0;
    const std::string path =
        (std::filesystem::current_path() / ("e2e-failure-" + std::to_string(getpid()) + "-" + std::to_string(++count) + ".ppm"))
            .string();
    return writePicture(p, path) ? path : "(could not be saved)";
}

}  // namespace

bool VelkSession::waitFor(const std::vector<Probe>& probes, std::string* report) {
    std::vector<std::string> misses;
    Picture p;
    const bool ok = pollUntil([&] {
        p = grab();
        misses.clear();
        for (const Probe& probe : probes) {
            // Guards Picture::at, which does not check its arguments. A failed grab is 0 by 0, so
            // every probe then lands here.
            if (probe.col < 0 || probe.row < 0 || probe.col >= p.width || probe.row >= p.height) {
                misses.push_back(probe.why + ": pixel (" + std::to_string(probe.col) + ", " +
                                 std::to_string(probe.row) + ") is not in the window");
                continue;
            }
            const Rgb got = p.at(probe.col, probe.row);
            // The tolerance applies to each channel by itself and includes its limits: 150 within
            // 12 accepts 138 to 162.
            if (std::abs(got.r - probe.want.r) > probe.tolerance || std::abs(got.g - probe.want.g) > probe.tolerance ||
                std::abs(got.b - probe.want.b) > probe.tolerance) {
                std::ostringstream m;
                m << probe.why << ": pixel (" << probe.col << ", " << probe.row << ") is (" << got.r << ", " << got.g
                  << ", " << got.b << "), expected (" << probe.want.r << ", " << probe.want.g << ", " << probe.want.b
                  << ") within " << probe.tolerance;
                misses.push_back(m.str());
            }
        }
        return misses.empty() || !running();
    });
    // The poll also stops when velk has ended, so `ok` alone does not mean that the probes held.
    if (ok && misses.empty())
        return true;
    std::ostringstream r;
    if (!running())
        r << "velk is no longer running\n";
    for (const std::string& m : misses)
        r << m << "\n";
    r << "the window as last seen: " << savePicture(p) << "\n";
    *report = r.str();
    return false;
}

// Takes X keysym names such as "a" or "Left". "A" finds the same key as "a", so a capital needs
// `shift`. An unknown name yields key code 0 and throws.
void VelkSession::key(const char* keysymName, bool shift, int times) {
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysymName));
    const KeyCode shiftCode = XKeysymToKeycode(display_, XK_Shift_L);
    if (!code)
        throw std::runtime_error(std::string("no key for ") + keysymName);
    for (int i = 0; i < times; i++) {
        if (shift)
            XTestFakeKeyEvent(display_, shiftCode, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        if (shift)
            XTestFakeKeyEvent(display_, shiftCode, False, CurrentTime);
    }
    sync();
}

void VelkSession::resize(int width, int height) {
    // Redirected before the size changes, so the enlarged window is already drawn into its own
    // pixmap; from here on grab reads that one. In automatic mode the server still copies the
    // picture to the screen.
    if (!redirected_) {
        XCompositeRedirectWindow(display_, window_, CompositeRedirectAutomatic);
        redirected_ = true;
    }
    XResizeWindow(display_, window_, width, height);
    sync();
    if (!pollUntil([&] {
            XWindowAttributes a;
            return XGetWindowAttributes(display_, window_, &a) && a.width == width && a.height == height;
        }))
        throw std::runtime_error("the window did not take the size " + std::to_string(width) + " x " +
                                 std::to_string(height));
}

// With the window's origin at (100, 50), moveTo(400, 400) puts the pointer at (500, 450) on the
// root window.
void VelkSession::moveTo(int col, int row) { moveToRoot(originX_ + col, originY_ + row); }

void VelkSession::moveToRoot(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    sync();
}

// Press and release are separate calls so that a test can move the pointer between them, which
// makes a drag.
void VelkSession::button(int number, bool down) {
    XTestFakeButtonEvent(display_, number, down ? True : False, CurrentTime);
    sync();
}

std::vector<Rect> VelkSession::openMenus() {
    std::vector<Rect> menus;
    std::vector<Window> open;
    for (Window w : children(display_)) {
        XWindowAttributes a;
        // A menu is a window of its own that the program made. Under Wine it is not an
        // override-redirect window as GLUT's are on X, and Wine keeps mapped windows of its own,
        // one pixel large, off the screen's corner: no menu is that small.
        if (w != window_ && std::find(before_.begin(), before_.end(), w) == before_.end() &&
            viewable(display_, w, &a) && a.width > 1 && a.height > 1)
            open.push_back(w);
    }
    // Newest last: keep the order in which we first saw them.
    menuOrder_.erase(std::remove_if(menuOrder_.begin(), menuOrder_.end(),
                                    [&](Window w) { return std::find(open.begin(), open.end(), w) == open.end(); }),
                     menuOrder_.end());
    // The stacking order says nothing about age, so the order is remembered between calls. If it
    // was A, B and now C and A are open, B has been dropped above and C is appended: A, C.
    for (Window w : open)
        if (std::find(menuOrder_.begin(), menuOrder_.end(), w) == menuOrder_.end())
            menuOrder_.push_back(w);
    for (Window w : menuOrder_) {
        XWindowAttributes a;
        // The menu may have closed since it was listed; it is then left out.
        if (!XGetWindowAttributes(display_, w, &a))
            continue;
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        menus.push_back({x, y, a.width, a.height});
    }
    return menus;
}

// The number must match exactly, so a count of 0 waits for all menus to close. After a timeout
// `menus` holds what was open at the last look.
bool VelkSession::waitForMenus(size_t count, std::vector<Rect>* menus) {
    return pollUntil([&] {
        *menus = openMenus();
        return menus->size() == count;
    });
}

bool VelkSession::running() {
    if (reaped_)
        return false;
    int status = 0;
    // waitpid hands over a child's status just once; a later call would fail and look like a
    // running program. Hence reaped_ and the stored status.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        exitStatus_ = status;
        return false;
    }
    return true;
}

bool VelkSession::waitForExit(int* status) {
    // If the end was noticed earlier, by whichever wait, this returns at once with the stored
    // status. `status` stays untouched on a timeout.
    const bool ended = pollUntil([&] { return !running(); });
    if (ended)
        *status = exitStatus_;
    return ended;
}

#pragma once
// One run of the real program: started in a scratch directory holding our own bitmaps, found on
// the X display by its window title, driven with XTest input and watched through its pixels.

#include <X11/Xlib.h>

#include <string>
#include <vector>

struct Rgb {
    int r, g, b;
};

// The window's content as it is on the screen now, rows from the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    Rgb at(int col, int row) const { return pixels[static_cast<size_t>(row) * width + col]; }
};

// Every pixel the same, to the bit.
bool samePicture(const Picture& a, const Picture& b);
// Writes the picture as a binary PPM; false if it could not.
bool writePicture(const Picture& p, const std::string& path);

// A pixel we expect, and why.
struct Probe {
    int col, row;
    Rgb want;
    int tolerance;
    std::string why;
};

struct Rect {
    int x, y, width, height;  // on the root window
};

// The program a session runs: velk as built with these tests or, when VELK_E2E_PROGRAM names
// another, that one, started through VELK_E2E_LAUNCHER if that is set too (scripts/windows.sh
// names velk.exe and wine).
struct Program {
    std::string path, launcher;
    static Program underTest();
    static Program native();
    bool launched() const { return !launcher.empty(); }
};

struct SessionSetup {
    Program program = Program::underTest();
    // The committed bitmaps of assets/ in place of the plain ones the probes expect.
    bool committedBitmaps = false;
    // A bitmap not written at all; "" writes all three.
    std::string missingBitmap;
    // An existing directory to start in as it stands: no bitmaps written, nothing removed
    // afterwards, and the program's output kept outside it, since the program looks into it. ""
    // starts in a scratch directory of the session's own.
    std::string directory;
};

class VelkSession {
public:
    // Writes the bitmaps, starts velk and waits until its window is on the screen.
    explicit VelkSession(const SessionSetup& setup = SessionSetup());
    // Kills the program if it still runs, and removes the scratch directory.
    ~VelkSession();
    VelkSession(const VelkSession&) = delete;
    VelkSession& operator=(const VelkSession&) = delete;

    // The whole window, even where it reaches past the screen's edges (see resize).
    Picture grab();
    // Grabs until the window shows something other than `before`; false if it never does.
    bool waitForChange(const Picture& before);
    // Grabs until the window shows `picture` again; false if it never does.
    bool waitForSame(const Picture& picture);
    // Grabs until every probe holds; false (with what was seen, in `report`) if that never happens.
    bool waitFor(const std::vector<Probe>& probes, std::string* report);

    // Resizes the window, as a person dragging its corner would (there is no window manager), and
    // waits until the X server has. From then on the X server keeps the window's picture apart from
    // the screen's (Composite), so that a window larger than the screen is still seen whole.
    void resize(int width, int height);

    // Press and release a key; with `shift`, as a capital.
    void key(const char* keysymName, bool shift = false, int times = 1);
    // Pointer positions in window pixels, rows from the top.
    void moveTo(int col, int row);
    void button(int number, bool down);
    void moveToRoot(int x, int y);

    // The pop-up menus on the screen right now: windows the program made, besides its own.
    std::vector<Rect> openMenus();
    // Waits until `count` menus are open and returns them, the newest last.
    bool waitForMenus(size_t count, std::vector<Rect>* menus);

    // True once the program has ended; its exit status then in `status` (as waitpid gives it).
    bool waitForExit(int* status);
    bool running();

    // A file in the program's working directory.
    std::string path(const std::string& file) const { return dir_ + "/" + file; }
    // What the program has written to stdout and stderr so far.
    std::string output() const;

private:
    void start();
    void stop();
    // Starts velk and waits for its window; false if it ended without one.
    bool launch();
    void sync();

    SessionSetup setup_;
    std::string dir_;
    std::string log_;  // the program's stdout and stderr
    int pid_ = -1;
    bool reaped_ = false;
    int exitStatus_ = 0;
    Display* display_ = nullptr;
    Window window_ = 0;
    int originX_ = 0, originY_ = 0;
    bool redirected_ = false;  // its picture kept apart, by resize
    std::vector<Window> menuOrder_;
    std::vector<Window> before_;  // top-level windows that were there before the program
};

// Colours of the bitmaps the sessions run with: the grass tile is two stripes across x, so the
// ground's pattern moves when the camera does; the car sheet is white, so the car shows its body
// colour unchanged.
extern const Rgb kGrassA, kGrassB, kWallColour, kCarSheet;

// A grass bitmap of two stripes across x, as the sessions write it; written beside `path` and
// renamed over it, so a running program never sees half a file.
void replaceGrassBitmap(const std::string& path, Rgb first, Rgb second);

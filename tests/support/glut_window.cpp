#include "glut_window.h"

#include <GL/glut.h>

#include "velk.h"

#ifndef _WIN32
#include <X11/Xlib.h>
#include <unistd.h>

// GL drivers are loaded with dlopen and unloaded at exit, before the leak checker looks at the heap;
// what they keep for a live window then shows up as leaks from "<unknown module>" that no suppression
// can name. Keeping every library loaded lets tests/lsan.supp match them by library name.
extern "C" int dlclose(void*) { return 0; }

// Xvfb now and then drops a connection that arrives within a millisecond of another client's
// disconnect, and freeglut exits when it cannot connect. So connect here first, retrying, and keep
// that connection open while freeglut makes its own.
static void* holdDisplay() {
    for (int attempt = 0; attempt < 50; attempt++) {
        if (Display* d = XOpenDisplay(nullptr))
            return d;
        usleep(20000);
    }
    return nullptr;
}

static void releaseDisplay(void* held) {
    if (held)
        XCloseDisplay(static_cast<Display*>(held));
}
#else
// On Windows (under Wine too) freeglut talks to the window system in-process: no connection to hold.
static void* holdDisplay() { return nullptr; }
static void releaseDisplay(void*) {}
#endif

void ensureGlutWindow() {
    static bool open = false;
    if (open)
        return;
    int argc = 1;
    char name[] = "velk-test";
    char* argv[] = {name, nullptr};
    void* held = holdDisplay();
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowPosition(100, 100);
    glutInitWindowSize(winWidth, winHeight);
    glutCreateWindow("Velk Final");
    init();
    releaseDisplay(held);
    open = true;
}

// Pixels of the window as the X server shows it, kept apart from the tests: Xlib's macros (None,
// Bool, Status) clash with gtest's names, so the X headers come after gtest's and no test code
// follows them.
#include "scene_probe.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

bool waitUntilWindowShown() {
    Display* x = glXGetCurrentDisplay();
    const Window window = glXGetCurrentDrawable();
    // The map request travels to the server and the window's first expose comes back as an event:
    // give it up to 5 s.
    for (int i = 0; i < 2500; i++) {
        glutMainLoopEvent();
        XWindowAttributes attributes{};
        XGetWindowAttributes(x, window, &attributes);
        if (attributes.map_state == IsViewable)
            return true;
        usleep(2000);
    }
    return false;
}

bool readWindowPixel(int px, int py, Colour* shown) {
    Display* x = glXGetCurrentDisplay();
    const Window window = glXGetCurrentDrawable();
    XWindowAttributes attributes{};
    XGetWindowAttributes(x, window, &attributes);
    if (attributes.map_state != IsViewable || px < 0 || py < 0 || px >= attributes.width || py >= attributes.height)
        return false;
    XSync(x, False);
    // X counts rows from the top, GL from the bottom.
    XImage* image = XGetImage(x, window, px, attributes.height - 1 - py, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return false;
    const unsigned long value = XGetPixel(image, 0, 0);
    auto channel = [value](unsigned long mask) {
        unsigned long v = value & mask;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            v >>= 1;
        }
        return static_cast<double>(v) / static_cast<double>(mask);
    };
    *shown = {channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
    XDestroyImage(image);
    return true;
}

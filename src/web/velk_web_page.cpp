// The GLUT calls through which the page takes part: it counts and times the frames, has the first
// one drawn at once, resizes the window, shows the program's menus in HTML and runs the choice,
// hands the program the pointer's buttons and drags, and says so when the browser gives no WebGL.
#include <GL/glut.h>
#include <emscripten.h>
#include <emscripten/eventloop.h>

#include <string>

#include "velk_web_menu.h"

// Not velk_web.h, whose macros would turn the calls of GLUT below into calls of these very functions.
extern "C" void velkweb_flush();

EM_JS(void, frameStarted, (), {
    if (Module.velkFrameStarted)
        Module.velkFrameStarted();
});
EM_JS(void, frameDrawn, (), {
    if (Module.velkFrameDrawn)
        Module.velkFrameDrawn();
});
EM_JS(void, noWebGL, (), {
    if (Module.velkNoWebGL)
        Module.velkNoWebGL();
});

// The browser's GLUT turns touches into mouse events of its own from listeners the browser makes
// passive, where its preventDefault only logs a complaint at every move. The page takes mouse, pen
// and touch alike as pointer events, so these listeners have nothing left to do.
EM_JS(void, dropTouchListeners, (), {
    for (const type of ['touchstart', 'touchmove', 'touchend'])
        window.removeEventListener(type, GLUT.touchHandler, true);
});

namespace {

MenuRegistry menus;
void (*display)() = nullptr;
void (*mouse)(int, int, int, int) = nullptr;
void (*motion)(int, int) = nullptr;

void drawFrame() {
    frameStarted();
    display();
}

}  // namespace

extern "C" {

void velkweb_glutInit(int* argc, char** argv) {
    glutInit(argc, argv);
    dropTouchListeners();
}

// A browser without WebGL, or one that refuses a context, leaves GLUT without a window: the program
// stops there, before its first GL call would fail, and the page says why.
int velkweb_glutCreateWindow(const char* title) {
    const int window = glutCreateWindow(title);
    if (!window) {
        noWebGL();
        emscripten_unwind_to_js_event_loop();
    }
    return window;
}

// The page times a frame from here to its end (the swap).
void velkweb_glutDisplayFunc(void (*callback)()) {
    display = callback;
    glutDisplayFunc(drawFrame);
}

void velkweb_glutSwapBuffers() {
    velkweb_flush();
    glutSwapBuffers();
    frameDrawn();
}

int velkweb_glutCreateMenu(void (*callback)(int)) { return menus.create(callback); }
void velkweb_glutAddMenuEntry(const char* label, int value) { menus.addEntry(label, value); }
void velkweb_glutAddSubMenu(const char* label, int menu) { menus.addSubMenu(label, menu); }
// The page opens the menu on the right button; the others have no menu in velk.
void velkweb_glutAttachMenu(int) { menus.attach(); }

// Kept from the browser's GLUT, which would pass a drag the pointer's previous position (a step late)
// and knows nothing of pens and fingers: the page calls them, in the canvas's own pixels.
void velkweb_glutMouseFunc(void (*callback)(int, int, int, int)) { mouse = callback; }
void velkweb_glutMotionFunc(void (*callback)(int, int)) { motion = callback; }

// The first frame at once, as a desktop window's is drawn as soon as it shows. The browser's GLUT
// would only ask for it at the next animation frame and hand back to the browser, which gives a page
// still loading (WebKit's) that frame 40 to 60 ms later. Every later frame is drawn when GLUT asks.
void velkweb_glutMainLoop() {
    if (display)
        drawFrame();
    emscripten_unwind_to_js_event_loop();
}

// For the page.
EMSCRIPTEN_KEEPALIVE const char* velk_web_menu() {
    static std::string json;
    json = menus.json();
    return json.c_str();
}

EMSCRIPTEN_KEEPALIVE int velk_web_choose(int menu, int value) { return menus.choose(menu, value); }

EMSCRIPTEN_KEEPALIVE void velk_web_redisplay() { glutPostRedisplay(); }

// The page has given the canvas a new size: the window's, as a desktop window is resized. velk sets
// no reshape callback, so GLUT's default applies, which makes the viewport follow the window; then
// the window is repainted, at once, so that the browser never shows the canvas cleared by its
// resize.
EMSCRIPTEN_KEEPALIVE void velk_web_reshape(int width, int height) {
    glViewport(0, 0, width, height);
    if (display)
        drawFrame();
}

EMSCRIPTEN_KEEPALIVE void velk_web_button(int button, int down, int x, int y) {
    if (mouse)
        mouse(button, down ? GLUT_DOWN : GLUT_UP, x, y);
}

EMSCRIPTEN_KEEPALIVE void velk_web_motion(int x, int y) {
    if (motion)
        motion(x, y);
}

}  // extern "C"

// The GLUT calls through which the page takes part: it counts the frames, shows the program's menus
// in HTML and runs the choice, gets drags with the pointer where it is, and says so when the
// browser gives no WebGL.
#include <GL/glut.h>
#include <emscripten.h>
#include <emscripten/eventloop.h>

#include <string>

#include "velk_web_menu.h"

// Not velk_web.h, whose macros would turn the calls of GLUT below into calls of these very functions.
extern "C" void velkweb_flush();

// The position GLUT has just taken from the pointer, and the page's count of frames.
EM_JS(int, pointerX, (), { return Browser.mouseX; });
EM_JS(int, pointerY, (), { return Browser.mouseY; });
EM_JS(void, frameDrawn, (), {
    if (Module.velkFrameDrawn)
        Module.velkFrameDrawn();
});
EM_JS(void, noWebGL, (), {
    if (Module.velkNoWebGL)
        Module.velkNoWebGL();
});

namespace {

MenuRegistry menus;
void (*motion)(int, int) = nullptr;

// The browser's GLUT hands the motion callback the pointer's previous position: a drag would
// trail one event behind. The position it has just taken is the one GLUT keeps for itself.
void motionAtPointer(int, int) {
    if (motion)
        motion(pointerX(), pointerY());
}

}  // namespace

extern "C" {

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

void velkweb_glutMotionFunc(void (*callback)(int, int)) {
    motion = callback;
    glutMotionFunc(callback ? motionAtPointer : nullptr);
}

// For the page.
EMSCRIPTEN_KEEPALIVE const char* velk_web_menu() {
    static std::string json;
    json = menus.json();
    return json.c_str();
}

EMSCRIPTEN_KEEPALIVE int velk_web_choose(int menu, int value) { return menus.choose(menu, value); }

EMSCRIPTEN_KEEPALIVE void velk_web_redisplay() { glutPostRedisplay(); }

}  // extern "C"

// The part of the platform seam that differs in a web page; the rest is POSIX's, which Emscripten
// provides over its in-memory file system.
#include <emscripten.h>
#include <emscripten/eventloop.h>

#include "velk_platform.h"

namespace {

using DisplayFunc = void (*)();

void drawNothing() {}

}  // namespace

// exit() would throw out of the input handler and leave the page running as before. Instead GLUT
// is told to call nothing more, the page shows that the program has ended, and the handler
// unwinds to the browser's event loop. A redraw asked for before the end (a key held down, a drag)
// may still come after it, and GLUT calls its display function without looking: that one now
// draws nothing.
EM_JS(void, stopInput, (DisplayFunc display), {
    GLUT.keyboardFunc = GLUT.specialFunc = GLUT.mouseFunc = GLUT.motionFunc = GLUT.passiveMotionFunc = 0;
    GLUT.displayFunc = display;
    if (Module.velkEnded)
        Module.velkEnded();
});

void endProgram() {
    stopInput(drawNothing);
    emscripten_unwind_to_js_event_loop();
}

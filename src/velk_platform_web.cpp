// The part of the platform seam that differs in a web page; the rest is POSIX's, which Emscripten
// provides over its in-memory file system.
#include <emscripten.h>
#include <emscripten/eventloop.h>

#include "velk_platform.h"

// exit() would throw out of the input handler and leave the page running as before. Instead GLUT
// is told to call nothing more, the page shows that the program has ended, and the handler
// unwinds to the browser's event loop.
EM_JS(void, stopInput, (), {
    GLUT.keyboardFunc = GLUT.specialFunc = GLUT.mouseFunc = GLUT.motionFunc = GLUT.passiveMotionFunc = 0;
    GLUT.displayFunc = 0;
    if (Module.velkEnded)
        Module.velkEnded();
});

void endProgram() {
    stopInput();
    emscripten_unwind_to_js_event_loop();
}

#include "glut_window.h"

#include <GL/glut.h>

#include "velk.h"

// GL drivers are loaded with dlopen and unloaded at exit, before the leak checker looks at the heap;
// what they keep for a live window then shows up as leaks from "<unknown module>" that no suppression
// can name. Keeping every library loaded lets tests/lsan.supp match them by library name.
extern "C" int dlclose(void*) { return 0; }

void ensureGlutWindow() {
    static bool open = false;
    if (open)
        return;
    int argc = 1;
    char name[] = "velk-test";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowPosition(100, 100);
    glutInitWindowSize(winWidth, winHeight);
    glutCreateWindow("Velk Final");
    init();
    open = true;
}

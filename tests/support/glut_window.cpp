#include "glut_window.h"

#include <GL/glut.h>

#include "velk.h"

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

/*
 * Opens a double-buffered window with a depth buffer, prepares state and menus, registers the
 * callbacks, then leaves control to GLUT's event loop.
 */
#include <GL/glut.h>

#include "velk.h"
#include "velk_platform.h"

int main(int argc, char** argv) {
    attachParentConsole();
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowPosition(100, 100);
    glutInitWindowSize(winWidth, winHeight);
    glutCreateWindow("Velk Final");
    // Fog set-up needs the GL context that glutCreateWindow has just made.
    init();
    menu();
    glutDisplayFunc(display);
    glutMotionFunc(mouseMotion);
    glutMouseFunc(mouseAction);
    glutKeyboardFunc(key);
    glutSpecialFunc(dkey);
    glutAttachMenu(GLUT_RIGHT_BUTTON);  // the main menu, the last one menu() made
    glutMainLoop();
    return 0;
}

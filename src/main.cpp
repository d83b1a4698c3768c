#include <GL/glut.h>

#include "velk.h"

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowPosition(100, 100);
    glutInitWindowSize(winWidth, winHeight);
    glutCreateWindow("Velk Final");
    init();
    glutDisplayFunc(display);
    glutMainLoop();
    return 0;
}

// The right-button menu: Reset, the camera submenu and Quit.
#include <GL/glut.h>

#include "velk.h"
#include "velk_platform.h"

void menu() {
    const int view = glutCreateMenu(VCTransMenu);
    glutAddMenuEntry(" Rotate x ", 1);
    glutAddMenuEntry(" Rotate y ", 2);
    glutAddMenuEntry(" Rotate z", 3);
    glutAddMenuEntry(" Translate x ", 4);
    glutAddMenuEntry(" Translate y ", 5);
    glutAddMenuEntry(" Translate z", 6);
    glutAddMenuEntry(" Clipping Near ", 7);
    glutAddMenuEntry(" Clipping Far ", 8);
    glutAddMenuEntry(" Angle ", 9);
    glutAddMenuEntry(" Follow Car ", 10);
    glutAddMenuEntry(" Follow Behind Car", 11);
    glutAddMenuEntry("Stop Follow Car ", 12);

    glutCreateMenu(mainMenu);
    glutAddMenuEntry(" Reset ", 1);
    glutAddSubMenu(" View Transformations ", view);
    glutAddMenuEntry(" Quit", 2);
}

void mainMenu(int value) {
    switch (value) {
    case 1:
        // Only the car starts over; the camera, its mode and the flags stay as they are.
        myWorld.car.reset(new Car);
        break;
    case 2:
        endProgram();
    }
    glutPostRedisplay();
}

void VCTransMenu(int value) {
    if (value >= 1 && value <= 9) {
        coordinate = 3;
        type = value;
    } else if (value == 10) {
        lockon = 1;
    } else if (value == 11) {
        lockon = 1;
        follow = 1;
    } else if (value == 12) {
        lockon = 0;  // follow stays: the next lock-on rides behind the car again
    }
    glutPostRedisplay();
}

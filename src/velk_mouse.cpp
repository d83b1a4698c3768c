// Left-button drags: each motion event moves the camera rig, or changes the projection, by one step.
#include <GL/glut.h>

#include "velk.h"

namespace {

const double kRotationStep = 0.5;  // degrees
const double kLinearStep = 0.02;   // scene units, or degrees for the field of view

// The pointer gives only the sign of a step. Turns follow the latest horizontal movement (the anchor
// moves with the pointer); everything else compares with where the button went down.
double stepSign(int x) {
    if (type >= 1 && type <= 3) {
        const double sign = x < xBegin ? 1 : -1;
        xBegin = x;
        return sign;
    }
    return x > xBegin ? 1 : -1;
}

}  // namespace

void mouseAction(int button, int state, int x, int) {
    if (button != GLUT_LEFT_BUTTON)
        return;
    if (state == GLUT_DOWN) {
        moving = 1;
        xBegin = x;
    } else if (state == GLUT_UP) {
        moving = 0;
    }
}

void mouseMotion(int x, int) {
    if (!moving)
        return;
    if (coordinate == 1) {
        xBegin = x;
        glutPostRedisplay();
    }
    if (lockon) {
        const std::array<float, 3> sight = myWorld.car->sightPoint();
        xref = sight[0];
        yref = sight[1];
        zref = sight[2];
        glutPostRedisplay();
    }
    if (coordinate != 3)
        return;

    Sphere& rig = *myWorld.rig;
    const double(&m)[4][4] = rig.MC.mat;
    const double s = stepSign(x);
    switch (type) {
    case 1:
    case 2:
    case 3: {
        // About the rig's own axis, but through the world origin: the eye circles that line.
        const int col = type - 1;
        rig.rotate(static_cast<float>(m[0][col]), static_cast<float>(m[1][col]), static_cast<float>(m[2][col]),
                   s * kRotationStep);
        break;
    }
    case 4:
        rig.translate(s * kLinearStep, 0, 0);
        break;
    case 5:
        rig.translate(0, s * kLinearStep, 0);
        break;
    case 6:
        rig.translate(0, 0, s * kLinearStep);
        break;
    case 7:
        dnear += s * kLinearStep;  // no clamp: the near plane may reach zero or beyond
        break;
    case 8:
        dfar += s * kLinearStep;
        break;
    case 9:
        vangle += s * kLinearStep;
        break;
    }
    const std::array<float, 3> eye = rig.sightPoint();
    xeye = eye[0];
    yeye = eye[1];
    zeye = eye[2];
    glutPostRedisplay();
}

// Driving the car with the arrow keys, and the letter keys that lock the camera on it.
#include <GL/glut.h>

#include "velk.h"
#include "velk_platform.h"

namespace {

const double kDriveStep = 0.1;
const double kTurnAngle = 0.7;  // degrees per left or right arrow
const double kFollowDistance = 5;

}  // namespace

void key(unsigned char key, int, int) {
    switch (key) {
    case 27:
    case 'q':
        endProgram();
    case 'f':
        lockon = 1;
        follow = 1;
        break;
    case 'l':
        lockon = 1;
        break;
    case 'u':
        lockon = 0;
        follow = 0;
        break;
    }
    glutPostRedisplay();
}

void dkey(int key, int, int) {
    Car& car = *myWorld.car;
    double(&m)[4][4] = car.MC.mat;
    // Kept in single precision on purpose: a turn puts the car back exactly where it stood, as a float.
    const float x = m[0][3], y = m[1][3], z = m[2][3];

    switch (key) {
    case GLUT_KEY_UP:
        car.translate(kDriveStep * m[0][0], kDriveStep * m[1][0], kDriveStep * m[2][0]);
        break;
    case GLUT_KEY_DOWN:
        car.translate(-kDriveStep * m[0][0], -kDriveStep * m[1][0], -kDriveStep * m[2][0]);
        break;
    case GLUT_KEY_LEFT:
    case GLUT_KEY_RIGHT: {
        const float upX = m[0][1], upY = m[1][1], upZ = m[2][1];
        // A rotation turns about the world origin; with the position cleared the car turns in place.
        m[0][3] = m[1][3] = m[2][3] = 0;
        car.rotate(upX, upY, upZ, key == GLUT_KEY_LEFT ? kTurnAngle : -kTurnAngle);
        m[0][3] = x;
        m[1][3] = y;
        m[2][3] = z;
        car.translate(kDriveStep * m[0][0], kDriveStep * m[1][0], kDriveStep * m[2][0]);
        break;
    }
    }

    if (lockon) {
        const std::array<float, 3> sight = car.sightPoint();
        xref = sight[0];
        yref = sight[1];
        zref = sight[2];
        glutPostRedisplay();
        if (follow) {
            // The rig takes the car's pose and backs off along its heading, so the eye looks along it.
            Sphere& rig = *myWorld.rig;
            for (int row = 0; row < 3; row++)
                for (int col = 0; col < 4; col++)
                    rig.MC.mat[row][col] = m[row][col];
            rig.translate(-kFollowDistance * m[0][0], -kFollowDistance * m[1][0], -kFollowDistance * m[2][0]);
            const std::array<float, 3> eye = rig.sightPoint();
            xeye = eye[0];
            yeye = eye[1];
            zeye = eye[2];
        }
    }
    glutPostRedisplay();
}

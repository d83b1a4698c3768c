// One frame: the car, then the grass ground and the four walls of the arena.
#include <GL/glut.h>

#include "velk.h"

namespace {

// The arena lies in x from -100 to 100 and z from -160 to 10. 49 tiles a side leave a strip
// without ground along the walls x = -100 and z = -160.
const int kTiles = 49;

// 3.4 is a double: a z coordinate is computed in double and rounded once, when it goes to GL.
float tileZ(int j) { return static_cast<float>(3.4 * j - 160); }

void drawGround() {
    for (int i = 1; i <= kTiles; i++) {
        const float x0 = 4 * i - 100, x1 = 4 * i - 96;
        for (int j = 1; j <= kTiles; j++) {
            const float z0 = tileZ(j), z1 = tileZ(j + 1);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, texture[0]);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 0);
            glVertex3f(x0, -0.5f, z0);
            glTexCoord2f(0, 1);
            glVertex3f(x0, -0.5f, z1);
            glTexCoord2f(1, 1);
            glVertex3f(x1, -0.5f, z1);
            glTexCoord2f(1, 0);
            glVertex3f(x1, -0.5f, z0);
            glEnd();
        }
    }
}

// Wall segment from (ax, az) to (bx, bz), from the ground up to y = 1. The texture lies on its
// side: s grows upwards, t along the wall.
void wallSegment(float ax, float az, float bx, float bz) {
    glTexCoord2f(0, 0);
    glVertex3f(ax, -0.5f, az);
    glTexCoord2f(0, 1);
    glVertex3f(bx, -0.5f, bz);
    glTexCoord2f(1, 1);
    glVertex3f(bx, 1, bz);
    glTexCoord2f(1, 0);
    glVertex3f(ax, 1, az);
}

void drawWalls() {
    // Segment k of the back, left, front and right walls in one batch. The corners (-100, -160)
    // and (100, 10) stay open.
    for (int k = 1; k <= kTiles; k++) {
        glBindTexture(GL_TEXTURE_2D, texture[1]);
        glBegin(GL_QUADS);
        glNormal3f(0, 0, 1);
        wallSegment(4 * k - 100, -160, 4 * k - 96, -160);
        wallSegment(-100, tileZ(k), -100, tileZ(k + 1));
        wallSegment(100 - 4 * k, 10, 96 - 4 * k, 10);
        wallSegment(100, static_cast<float>(10 - 3.4 * k), 100, static_cast<float>(10 - 3.4 * (k + 1)));
        glEnd();
    }
}

}  // namespace

void display() {
    LoadGLTextures();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);

    // The aspect stays 1.0 whatever the window's shape: a wide window stretches the picture.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(vangle, 1.0, dnear, dfar);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(xeye, yeye, zeye, xref, yref, zref, Vx, Vy, Vz);

    glEnable(GL_COLOR_MATERIAL);
    myWorld.draw_world(texture[2]);

    glColor3f(1, 1, 1);  // modulate with white: the ground and walls show their textures as they are
    drawGround();
    drawWalls();
    glDisable(GL_TEXTURE_2D);
    glFlush();
    glutSwapBuffers();
}

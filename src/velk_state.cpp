// The program's state with its start values, and the GL state that is set once.
#include <GL/glut.h>

#include "velk.h"

float xeye = 3, yeye = 1, zeye = 7;
float xref = 0, yref = 0, zref = 0;
float Vx = 0, Vy = 1, Vz = 0;

float vangle = 40;
float dnear = 1;
float dfar = 1000;

float density = 0.011f;
float fogColor[4] = {0.2f, 0.5f, 1.0f, 1.0f};

int winWidth = 800, winHeight = 800;

int coordinate = 1;
int type = 4;
int moving = 0;
int xBegin = 0;
int lockon = 0;
int follow = 0;

// The rig starts at the start eye (3, 1, 7); its sight point, which drags and the following camera
// copy into the eye, is (4, 2, 8).
World myWorld;
GLuint texture[3] = {0, 0, 0};

void init() {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_EXP2);
    glFogfv(GL_FOG_COLOR, fogColor);
    glFogf(GL_FOG_DENSITY, density);
    glHint(GL_FOG_HINT, GL_NICEST);
    // The fog colour: far surfaces melt into the background.
    glClearColor(0.2f, 0.5f, 1.0f, 1.0f);
    // Every frame sets both matrices again from the identity; these two only give the context a
    // sensible camera before the first frame.
    glMatrixMode(GL_PROJECTION);
    gluPerspective(vangle, 1.0, dnear, dfar);
    glMatrixMode(GL_MODELVIEW);
    gluLookAt(xeye, yeye, zeye, xref, yref, zref, Vx, Vy, Vz);
}

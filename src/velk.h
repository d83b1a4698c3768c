#pragma once
// The program module: its state, start-up, the frame, the textures and the input callbacks.

// GL by way of GLUT's header, which on Windows brings in <windows.h> first, as GL's own header
// there needs it.
#include <GL/glut.h>

#include <cstddef>

#include "CWorld.h"

// Camera. The up vector never changes.
extern float xeye, yeye, zeye;  // 3, 1, 7
extern float xref, yref, zref;  // 0, 0, 0
extern float Vx, Vy, Vz;        // 0, 1, 0

// Projection.
extern float vangle;  // 40 degrees, vertical field of view
extern float dnear;   // 1
extern float dfar;    // 1000

// Fog, set once by init.
extern float density;      // 0.011, exponential squared
extern float fogColor[4];  // 0.2, 0.5, 1.0, 1.0

// Window size at creation.
extern int winWidth, winHeight;  // 800, 800

// Interaction.
extern int coordinate;  // 1: a left drag does nothing; 3: it does the view manipulation `type`
extern int type;        // 4; with coordinate 3 one of 1 to 9
extern int moving;      // 0; 1 while the left button is down
extern int xBegin;      // 0; pointer x the drag's step sign is taken against
extern int lockon;      // 0; 1: the camera looks at the car
extern int follow;      // 0; 1: while locked on, the camera also rides behind the car

// Scene.
extern World myWorld;
extern GLuint texture[3];  // 0 grass, 1 wall, 2 car; 0 until the first frame

// A decoded bitmap: RGB, the bottom row of the picture first, each row padded to a multiple of 4
// bytes. The caller frees `pixels`, then the record, with free().
struct ImageRecord {
    int width;
    int height;
    unsigned char* pixels;
};
// Null for a null path, a file that cannot be opened, anything but a regular file (a FIFO or a
// device is refused at once, never waited on), or a file that is not a bitmap we can read.
ImageRecord* LoadBMP(const char* path);
// The same for a bitmap already in memory.
ImageRecord* DecodeBMP(const unsigned char* data, size_t size);

void init();
void display();
void LoadGLTextures();

void menu();
void mainMenu(int value);
void VCTransMenu(int value);
void mouseAction(int button, int state, int x, int y);
void mouseMotion(int x, int y);
void key(unsigned char key, int x, int y);
void dkey(int key, int x, int y);

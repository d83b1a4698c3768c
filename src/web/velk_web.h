#pragma once
// What the web build includes ahead of every source of the program: the drawing calls of
// velk_web_gl.h, and the GLUT calls through which the page shows the frames and the menus, times
// them, hands the program the pointer, learns that there is no WebGL, and gets the first frame at
// once (velk_web_page.cpp).

#include "velk_web_gl.h"

#ifdef __cplusplus
extern "C" {
#endif

void velkweb_glutInit(int* argc, char** argv);
int velkweb_glutCreateWindow(const char* title);
void velkweb_glutSwapBuffers(void);
void velkweb_glutDisplayFunc(void (*callback)(void));
int velkweb_glutCreateMenu(void (*callback)(int));
void velkweb_glutAddMenuEntry(const char* label, int value);
void velkweb_glutAddSubMenu(const char* label, int menu);
void velkweb_glutAttachMenu(int button);
void velkweb_glutMouseFunc(void (*callback)(int, int, int, int));
void velkweb_glutMotionFunc(void (*callback)(int, int));
void velkweb_glutMainLoop(void);

#ifdef __cplusplus
}
#endif

#undef glutCreateWindow
#undef glutCreateMenu
#define glutInit velkweb_glutInit
#define glutCreateWindow velkweb_glutCreateWindow
#define glutSwapBuffers velkweb_glutSwapBuffers
#define glutDisplayFunc velkweb_glutDisplayFunc
#define glutCreateMenu velkweb_glutCreateMenu
#define glutAddMenuEntry velkweb_glutAddMenuEntry
#define glutAddSubMenu velkweb_glutAddSubMenu
#define glutAttachMenu velkweb_glutAttachMenu
#define glutMouseFunc velkweb_glutMouseFunc
#define glutMotionFunc velkweb_glutMotionFunc
#define glutMainLoop velkweb_glutMainLoop

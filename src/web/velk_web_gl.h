#pragma once
// GL 1.x's rules kept on the program's side (velk_web_gl.cpp): the GL, GLU and GLUT drawing calls
// that the browser's libraries get wrong or lack go there instead. The web build includes this,
// by way of velk_web.h, ahead of every source of the program (the compiler's -include, set in
// CMake); so does a test build of the desktop program, whose frames must stay the desktop's. The
// desktop programs themselves never see it and call their libraries directly.

#include <GL/glut.h>

#ifdef __cplusplus
extern "C" {
#endif

void velkweb_glBegin(GLenum mode);
void velkweb_glEnd(void);
void velkweb_glVertex3f(GLfloat x, GLfloat y, GLfloat z);
void velkweb_glVertex3fv(const GLfloat* v);
void velkweb_glTexCoord2f(GLfloat s, GLfloat t);
void velkweb_glNormal3f(GLfloat x, GLfloat y, GLfloat z);
void velkweb_glColor3f(GLfloat r, GLfloat g, GLfloat b);
void velkweb_glEnable(GLenum cap);
void velkweb_glDisable(GLenum cap);
void velkweb_glBindTexture(GLenum target, GLuint texture);
void velkweb_glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                          GLint border, GLenum format, GLenum type, const void* pixels);
void velkweb_glTexParameteri(GLenum target, GLenum name, GLint value);
void velkweb_glMatrixMode(GLenum mode);
void velkweb_glLoadIdentity(void);
void velkweb_glPushMatrix(void);
void velkweb_glPopMatrix(void);
void velkweb_glMultMatrixf(const GLfloat* m);
void velkweb_glClear(GLbitfield mask);
void velkweb_glFlush(void);
void velkweb_glHint(GLenum target, GLenum mode);
void velkweb_gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar);
void velkweb_gluLookAt(GLdouble eyeX, GLdouble eyeY, GLdouble eyeZ, GLdouble centerX, GLdouble centerY,
                       GLdouble centerZ, GLdouble upX, GLdouble upY, GLdouble upZ);
void velkweb_glutSolidSphere(GLdouble radius, GLint slices, GLint stacks);

#ifdef __cplusplus
}
#endif

#define glBegin velkweb_glBegin
#define glEnd velkweb_glEnd
#define glVertex3f velkweb_glVertex3f
#define glVertex3fv velkweb_glVertex3fv
#define glTexCoord2f velkweb_glTexCoord2f
#define glNormal3f velkweb_glNormal3f
#define glColor3f velkweb_glColor3f
#define glEnable velkweb_glEnable
#define glDisable velkweb_glDisable
#define glBindTexture velkweb_glBindTexture
#define glTexImage2D velkweb_glTexImage2D
#define glTexParameteri velkweb_glTexParameteri
#define glMatrixMode velkweb_glMatrixMode
#define glLoadIdentity velkweb_glLoadIdentity
#define glPushMatrix velkweb_glPushMatrix
#define glPopMatrix velkweb_glPopMatrix
#define glMultMatrixf velkweb_glMultMatrixf
#define glClear velkweb_glClear
#define glFlush velkweb_glFlush
#define glHint velkweb_glHint
#define gluPerspective velkweb_gluPerspective
#define gluLookAt velkweb_gluLookAt
#define glutSolidSphere velkweb_glutSolidSphere

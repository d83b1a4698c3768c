// The calls velk_web_gl.h redirects: GL 1.x's immediate mode through ImmediateFrontEnd, GLU's
// gluLookAt and freeglut's glutSolidSphere as the desktop libraries compute them.
#include <GL/glut.h>

#include "velk_glu_glut.h"
#include "velk_immediate.h"
#include "velk_web_texture.h"

namespace {

BufferedDraws draws;
ImmediateFrontEnd immediate([](const ImmediateBatch& batch) { draws.draw(batch); });

// Draws what is pending: the frame is complete.
void endFrame() {
    immediate.flush();
    draws.frameEnded();
}

}  // namespace

extern "C" {

// For the page's buffer swap.
void velkweb_flush() { endFrame(); }

void velkweb_glBegin(GLenum mode) { immediate.begin(mode); }
void velkweb_glEnd() { immediate.end(); }
void velkweb_glVertex3f(GLfloat x, GLfloat y, GLfloat z) { immediate.vertex(x, y, z); }
void velkweb_glVertex3fv(const GLfloat* v) { immediate.vertex(v[0], v[1], v[2]); }
void velkweb_glTexCoord2f(GLfloat s, GLfloat t) { immediate.texCoord(s, t); }
void velkweb_glNormal3f(GLfloat x, GLfloat y, GLfloat z) { immediate.normal(x, y, z); }
void velkweb_glColor3f(GLfloat r, GLfloat g, GLfloat b) { immediate.color(r, g, b); }

void velkweb_glEnable(GLenum cap) {
    if (cap != GL_TEXTURE_2D) {
        immediate.flush();
        glEnable(cap);
    } else if (immediate.setTexturing(true)) {
        glEnable(cap);
    }
}

void velkweb_glDisable(GLenum cap) {
    if (cap != GL_TEXTURE_2D) {
        immediate.flush();
        glDisable(cap);
    } else if (immediate.setTexturing(false)) {
        glDisable(cap);
    }
}

void velkweb_glBindTexture(GLenum target, GLuint texture) {
    if (target != GL_TEXTURE_2D) {
        immediate.flush();
        glBindTexture(target, texture);
    } else if (immediate.bindTexture(texture)) {
        glBindTexture(target, texture);
    }
}

// A bare component count (3) is desktop GL 1.0's way of asking for RGB; WebGL wants the format's
// name. The wrap mode and the size limit follow textureUpload.
void velkweb_glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                          GLint border, GLenum format, GLenum type, const void* pixels) {
    immediate.flush();
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    const TextureUpload upload = textureUpload(width, height, largest);
    if (!upload.accepted)
        return;
    if (internalFormat == 3)
        internalFormat = GL_RGB;
    else if (internalFormat == 4)
        internalFormat = GL_RGBA;
    glTexParameteri(target, GL_TEXTURE_WRAP_S, upload.wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, upload.wrap);
    glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
}

void velkweb_glTexParameteri(GLenum target, GLenum name, GLint value) {
    immediate.flush();
    glTexParameteri(target, name, value);
}

void velkweb_glMatrixMode(GLenum mode) {
    immediate.flush();
    glMatrixMode(mode);
}

void velkweb_glLoadIdentity() {
    immediate.flush();
    glLoadIdentity();
}

void velkweb_glPushMatrix() {
    immediate.flush();
    glPushMatrix();
}

void velkweb_glPopMatrix() {
    immediate.flush();
    glPopMatrix();
}

void velkweb_glMultMatrixf(const GLfloat* m) {
    immediate.flush();
    glMultMatrixf(m);
}

void velkweb_glClear(GLbitfield mask) {
    immediate.flush();
    glClear(mask);
}

// The program flushes once a frame, just before the swap (which the desktop does not route here),
// which flushes in any case: a browser does when it shows the page's frame. A flush of its own
// kept the page's script waiting in Firefox and WebKit (1.5 and 1.5 to 3.5 ms a frame).
void velkweb_glFlush() { endFrame(); }

// WebGL knows only the mipmap hint and complains of any other; a hint may always be ignored.
void velkweb_glHint(GLenum target, GLenum mode) {
    if (target == GL_GENERATE_MIPMAP_HINT)
        glHint(target, mode);
}

void velkweb_gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
    immediate.flush();
    gluPerspective(fovy, aspect, zNear, zFar);
}

void velkweb_gluLookAt(GLdouble eyeX, GLdouble eyeY, GLdouble eyeZ, GLdouble centerX, GLdouble centerY,
                       GLdouble centerZ, GLdouble upX, GLdouble upY, GLdouble upZ) {
    immediate.flush();
    GLfloat m[16];
    lookAtRotation(eyeX, eyeY, eyeZ, centerX, centerY, centerZ, upX, upY, upZ, m);
    glMultMatrixf(m);
    glTranslatef(static_cast<GLfloat>(-eyeX), static_cast<GLfloat>(-eyeY), static_cast<GLfloat>(-eyeZ));
}

// The frame draws four wheels of one size: the mesh is made again only when the size changes.
void velkweb_glutSolidSphere(GLdouble radius, GLint slices, GLint stacks) {
    static SphereMesh mesh;
    static GLdouble madeRadius = -1;
    static GLint madeSlices = -1, madeStacks = -1;
    if (radius != madeRadius || slices != madeSlices || stacks != madeStacks) {
        mesh = solidSphere(radius, slices, stacks);
        madeRadius = radius, madeSlices = slices, madeStacks = stacks;
    }
    for (int strip = 0; strip < mesh.stripCount; strip++) {
        immediate.begin(GL_TRIANGLE_STRIP);
        for (int k = 0; k < mesh.stripLength; k++) {
            const int v = 3 * mesh.strips[strip * mesh.stripLength + k];
            immediate.normal(mesh.normals[v], mesh.normals[v + 1], mesh.normals[v + 2]);
            immediate.vertex(mesh.vertices[v], mesh.vertices[v + 1], mesh.vertices[v + 2]);
        }
        immediate.end();
    }
}

}  // extern "C"

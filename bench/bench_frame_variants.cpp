// What the frame would cost drawn differently, with the same pixels: the frame's own calls are as
// they must be, these only tell where its time goes. Each variant is checked against display()
// pixel for pixel, and the count of differing pixels is reported with its time.
#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glut.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "bench_fixture.h"
#include "velk.h"

namespace {

const int kTiles = 49;

float tileZ(int j) { return static_cast<float>(3.4 * j - 160); }

// The ground and walls as display() draws them, one quad after another: texture coordinate,
// vertex, four times a quad.
struct Vertex {
    float s, t, x, y, z;
};

std::vector<Vertex> groundVertices() {
    std::vector<Vertex> v;
    for (int i = 1; i <= kTiles; i++) {
        const float x0 = 4 * i - 100, x1 = 4 * i - 96;
        for (int j = 1; j <= kTiles; j++) {
            const float z0 = tileZ(j), z1 = tileZ(j + 1);
            v.push_back({0, 0, x0, -0.5f, z0});
            v.push_back({0, 1, x0, -0.5f, z1});
            v.push_back({1, 1, x1, -0.5f, z1});
            v.push_back({1, 0, x1, -0.5f, z0});
        }
    }
    return v;
}

void wallSegment(std::vector<Vertex>& v, float ax, float az, float bx, float bz) {
    v.push_back({0, 0, ax, -0.5f, az});
    v.push_back({0, 1, bx, -0.5f, bz});
    v.push_back({1, 1, bx, 1, bz});
    v.push_back({1, 0, ax, 1, az});
}

std::vector<Vertex> wallVertices() {
    std::vector<Vertex> v;
    for (int k = 1; k <= kTiles; k++) {
        wallSegment(v, 4 * k - 100, -160, 4 * k - 96, -160);
        wallSegment(v, -100, tileZ(k), -100, tileZ(k + 1));
        wallSegment(v, 100 - 4 * k, 10, 96 - 4 * k, 10);
        wallSegment(v, 100, static_cast<float>(10 - 3.4 * k), 100, static_cast<float>(10 - 3.4 * (k + 1)));
    }
    return v;
}

const std::vector<Vertex>& ground() {
    static const std::vector<Vertex> v = groundVertices();
    return v;
}
const std::vector<Vertex>& walls() {
    static const std::vector<Vertex> v = wallVertices();
    return v;
}

void emit(const Vertex* v, int count) {
    for (int i = 0; i < count; i++) {
        glTexCoord2f(v[i].s, v[i].t);
        glVertex3f(v[i].x, v[i].y, v[i].z);
    }
}

// Everything of display() but the ground and the walls, which `arena` draws.
void frameWith(void (*arena)()) {
    LoadGLTextures();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(vangle, 1.0, dnear, dfar);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(xeye, yeye, zeye, xref, yref, zref, Vx, Vy, Vz);
    glEnable(GL_COLOR_MATERIAL);
    myWorld.draw_world(texture[2]);
    glColor3f(1, 1, 1);
    arena();
    glDisable(GL_TEXTURE_2D);
    glFlush();
    glutSwapBuffers();
}

// Texturing enabled and each texture bound once instead of once a quad or a batch.
void bindOnce() {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture[0]);
    for (int q = 0; q < kTiles * kTiles; q++) {
        glBegin(GL_QUADS);
        emit(&ground()[4 * q], 4);
        glEnd();
    }
    glBindTexture(GL_TEXTURE_2D, texture[1]);
    for (int k = 0; k < kTiles; k++) {
        glBegin(GL_QUADS);
        glNormal3f(0, 0, 1);
        emit(&walls()[16 * k], 16);
        glEnd();
    }
}

// As bindOnce, and one glBegin/glEnd for all the ground and one for all the walls.
void oneBatch() {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture[0]);
    glBegin(GL_QUADS);
    emit(ground().data(), int(ground().size()));
    glEnd();
    glBindTexture(GL_TEXTURE_2D, texture[1]);
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    emit(walls().data(), int(walls().size()));
    glEnd();
}

// The same quads from client-side vertex arrays, one glDrawArrays each.
void vertexArrays() {
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindTexture(GL_TEXTURE_2D, texture[0]);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &ground()[0].s);
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), &ground()[0].x);
    glDrawArrays(GL_QUADS, 0, GLsizei(ground().size()));
    glBindTexture(GL_TEXTURE_2D, texture[1]);
    glNormal3f(0, 0, 1);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &walls()[0].s);
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), &walls()[0].x);
    glDrawArrays(GL_QUADS, 0, GLsizei(walls().size()));
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// The ground and walls of display(), compiled once into a display list.
void displayList() {
    static GLuint list = 0;
    if (list == 0) {
        list = glGenLists(1);
        glNewList(list, GL_COMPILE);
        bindOnce();
        glEndList();
    }
    glCallList(list);
}

// No ground and no walls: what the rest of the frame costs.
void noArena() {}

std::vector<unsigned char> framePixels() {
    std::vector<unsigned char> pixels(size_t(winWidth) * winHeight * 4);
    glFinish();
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, winWidth, winHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

size_t pixelsDiffering(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return n;
}

void BM_FrameVariant(benchmark::State& state, void (*arena)()) {
    if (chdir(benchDirs().small.c_str()) != 0)
        std::abort();
    display();
    const auto reference = framePixels();
    frameWith(arena);
    state.counters["pixels_differing"] = double(pixelsDiffering(reference, framePixels()));
    for (auto _ : state) {
        frameWith(arena);
        glFinish();
    }
}
BENCHMARK_CAPTURE(BM_FrameVariant, bind_once, bindOnce)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameVariant, one_batch, oneBatch)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameVariant, vertex_arrays, vertexArrays)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameVariant, display_list, displayList)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameVariant, no_arena, noArena)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

#include "CCar.h"

#include <GL/glut.h>

#include <cstring>

namespace {

// Lower ring of the body (y = -0.25), upper ring (y = 0.25), the cabin's base (the same four points
// as 12, 9, 13 and 8) and the roof (y = 0.6).
const float kVertices[24][3] = {
    {-0.9f, -0.25f, -0.5f}, {0.9f, -0.25f, -0.5f}, {1.0f, -0.25f, -0.45f}, {1.0f, -0.25f, 0.45f},
    {0.9f, -0.25f, 0.5f},   {-0.9f, -0.25f, 0.5f}, {-1.0f, -0.25f, 0.25f}, {-1.0f, -0.25f, -0.25f},
    {-0.6f, 0.25f, -0.5f},  {0.6f, 0.25f, -0.5f},  {1.0f, 0.25f, -0.25f},  {1.0f, 0.25f, 0.25f},
    {0.6f, 0.25f, 0.5f},    {-0.6f, 0.25f, 0.5f},  {-1.0f, 0.25f, 0.25f},  {-1.0f, 0.25f, -0.25f},
    {0.6f, 0.25f, 0.5f},    {0.6f, 0.25f, -0.5f},  {-0.6f, 0.25f, 0.5f},   {-0.6f, 0.25f, -0.5f},
    {0.2f, 0.6f, 0.3f},     {0.2f, 0.6f, -0.3f},   {-0.5f, 0.6f, 0.3f},    {-0.5f, 0.6f, -0.3f},
};

// Body ring (rows 0-7), cabin front, left, rear, right and roof (8-12), bonnet and rear deck (13, 14).
// No bottom, and the body's top under the cabin is left open.
const int kFaces[15][4] = {
    {0, 1, 9, 8},     {1, 2, 10, 9},    {2, 3, 11, 10},   {3, 4, 12, 11},  {4, 5, 13, 12},
    {5, 6, 14, 13},   {6, 7, 15, 14},   {7, 0, 8, 15},    {16, 17, 21, 20}, {17, 19, 23, 21},
    {19, 18, 22, 23}, {18, 16, 20, 22}, {20, 21, 23, 22}, {11, 12, 9, 10},  {14, 13, 8, 15},
};

const float kWheels[4][3] = {
    {-0.6f, -0.25f, -0.5f}, {0.6f, -0.25f, -0.5f}, {-0.6f, -0.25f, 0.5f}, {0.6f, -0.25f, 0.5f},
};

}  // namespace

Car::Car() {
    std::memcpy(vertex, kVertices, sizeof vertex);
    std::memcpy(face, kFaces, sizeof face);
    std::memcpy(wheel, kWheels, sizeof wheel);
}

void Car::draw_face(int row) {
    glColor3f(0.4f, 0.1f, 0.1f);
    glBegin(GL_POLYGON);
    for (int v = 0; v < 4; v++)
        glVertex3fv(vertex[face[row][v]]);
    glEnd();
}

void Car::TopBot() {
    // The same stretch of the sheet, the cabin's windows and pillars, on all four cabin walls.
    for (int row = 8; row <= 11; row++) {
        glBegin(GL_POLYGON);
        glTexCoord2f(1.0f, 0.698f);
        glVertex3fv(vertex[face[row][0]]);
        glTexCoord2f(0.48f, 0.698f);
        glVertex3fv(vertex[face[row][1]]);
        glTexCoord2f(0.48f, 0.85f);
        glVertex3fv(vertex[face[row][2]]);
        glTexCoord2f(1.0f, 0.85f);
        glVertex3fv(vertex[face[row][3]]);
        glEnd();
    }
}

void Car::FrontBumper() {
    glBegin(GL_POLYGON);
    glTexCoord2f(0.8f, 0.5f);
    glVertex3fv(vertex[face[2][0]]);
    glTexCoord2f(0.65f, 0.5f);
    glVertex3fv(vertex[face[2][1]]);
    glTexCoord2f(0.65f, 0.7f);
    glVertex3fv(vertex[face[2][2]]);
    glTexCoord2f(0.81f, 0.7f);
    glVertex3fv(vertex[face[2][3]]);
    glEnd();
}

void Car::Corners() {
    // Front corners show the headlights' sides, rear corners the tail lights. The rear pairs are
    // kept as the sheet was laid out for them, third and fourth swapped, 0.354 included.
    static const float kCoords[4][4][2] = {
        {{0.45f, 0.5f}, {0.55f, 0.5f}, {0.55f, 0.7f}, {0.45f, 0.7f}},
        {{0.55f, 0.5f}, {0.45f, 0.5f}, {0.45f, 0.7f}, {0.55f, 0.7f}},
        {{0.55f, 0.35f}, {0.45f, 0.35f}, {0.55f, 0.452f}, {0.45f, 0.452f}},
        {{0.45f, 0.35f}, {0.55f, 0.354f}, {0.45f, 0.452f}, {0.55f, 0.452f}},
    };
    static const int kRows[4] = {1, 3, 5, 7};
    for (int c = 0; c < 4; c++) {
        glBegin(GL_POLYGON);
        for (int v = 0; v < 4; v++) {
            glTexCoord2f(kCoords[c][v][0], kCoords[c][v][1]);
            glVertex3fv(vertex[face[kRows[c]][v]]);
        }
        glEnd();
    }
}

void Car::draw(unsigned int texture) {
    glPushMatrix();
    ctm_multiply();
    glColor3f(1.0f, 1.0f, 1.0f);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    TopBot();
    FrontBumper();
    Corners();
    // The faces come after the patches and carry no texture coordinate of their own: they all take
    // the last one Corners set, so the body shows one texel of the sheet times the body colour, and
    // where a face repeats a patch the patch wins the depth test.
    for (int row = 0; row < 15; row++)
        draw_face(row);
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();

    for (int i = 0; i < 4; i++) {
        glColor3f(0.15f, 0.15f, 0.15f);
        // The position goes out to float and back, so drawing leaves it rounded to single precision.
        const float px = MC.mat[0][3], py = MC.mat[1][3], pz = MC.mat[2][3];
        glPushMatrix();
        ctm_multiply();
        MC.mat[0][3] = 0;
        MC.mat[1][3] = 0;
        MC.mat[2][3] = 0;
        translate(wheel[i][0], wheel[i][1], wheel[i][2]);
        ctm_multiply();
        glutSolidSphere(0.15, 10, 10);
        glPopMatrix();
        MC.mat[0][3] = px;
        MC.mat[1][3] = py;
        MC.mat[2][3] = pz;
    }
}

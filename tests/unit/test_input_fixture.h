#pragma once
// What the input tests share: every variable of the program back at its start value before each case,
// and what the callbacks asked of GLUT (noted by the wrappers in test_input_glut_spy.cpp).
#include <gtest/gtest.h>

#include <GL/freeglut.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "glut_window.h"
#include "velk.h"

namespace input_test {

extern int redisplayRequests;

struct MenuCall {
    std::string what;  // "create", "entry" or "submenu"
    std::string label;
    int value;  // the entry's value, the submenu's id, or the new menu's id
    void (*callback)(int);
};
extern std::vector<MenuCall> menuCalls;

inline void restoreStartState() {
    xeye = 3, yeye = 1, zeye = 7;
    xref = 0, yref = 0, zref = 0;
    Vx = 0, Vy = 1, Vz = 0;
    vangle = 40;
    dnear = 1;
    dfar = 1000;
    density = 0.011f;
    fogColor[0] = 0.2f, fogColor[1] = 0.5f, fogColor[2] = 1.0f, fogColor[3] = 1.0f;
    winWidth = 800, winHeight = 800;
    coordinate = 1;
    type = 4;
    moving = 0;
    xBegin = 0;
    lockon = 0;
    follow = 0;
    myWorld.car.reset(new Car);
    myWorld.rig.reset(new Sphere);
    myWorld.rig->translate(3, 1, 7);
}

// Whether anything asked for a frame since the last call. Several requests make one frame, so
// only asked or not matters.
inline bool askedForAFrame() {
    const bool asked = redisplayRequests > 0;
    redisplayRequests = 0;
    return asked;
}

class Input : public ::testing::Test {
protected:
    void SetUp() override {
        ensureGlutWindow();  // glutPostRedisplay needs a current window
        restoreStartState();
        askedForAFrame();
    }
};

using Vec3 = std::array<double, 3>;

inline Vec3 eye() { return {xeye, yeye, zeye}; }
inline Vec3 lookAt() { return {xref, yref, zref}; }
inline Vec3 column(const Matrix& m, int col) { return {m.mat[0][col], m.mat[1][col], m.mat[2][col]}; }
inline Vec3 position(const Shape& s) { return column(s.MC, 3); }
inline Vec3 heading(const Car& c) { return column(c.MC, 0); }

inline ::testing::AssertionResult near3(const Vec3& got, const Vec3& want, double tol) {
    for (int i = 0; i < 3; i++)
        if (!(std::fabs(got[i] - want[i]) <= tol))
            return ::testing::AssertionFailure()
                   << "(" << got[0] << ", " << got[1] << ", " << got[2] << ") is not within " << tol << " of ("
                   << want[0] << ", " << want[1] << ", " << want[2] << ")";
    return ::testing::AssertionSuccess();
}

inline bool sameMatrix(const Matrix& a, const Matrix& b) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            if (a.mat[i][j] != b.mat[i][j])
                return false;
    return true;
}

// Everything a callback might change besides the car, to check that a case changed nothing else.
struct Snapshot {
    float view[12];
    int modes[6];
    Matrix car, rig;

    static Snapshot take() {
        return {{xeye, yeye, zeye, xref, yref, zref, Vx, Vy, Vz, vangle, dnear, dfar},
                {coordinate, type, moving, xBegin, lockon, follow},
                myWorld.car->MC,
                myWorld.rig->MC};
    }
    bool sameView(const Snapshot& o) const {
        for (int i = 0; i < 12; i++)
            if (view[i] != o.view[i])
                return false;
        return true;
    }
    bool sameModes(const Snapshot& o) const {
        for (int i = 0; i < 6; i++)
            if (modes[i] != o.modes[i])
                return false;
        return true;
    }
    bool same(const Snapshot& o) const {
        return sameView(o) && sameModes(o) && sameMatrix(car, o.car) && sameMatrix(rig, o.rig);
    }
};

}  // namespace input_test

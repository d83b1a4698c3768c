// GLUT cannot be asked what a program requested of it, so the input tests wrap the few GLUT
// functions whose use they check: each wrapper notes the call, then calls GLUT's own function, so
// the menus and the redisplay requests are real.
#include <dlfcn.h>

#include "test_input_fixture.h"

namespace input_test {

int redisplayRequests = 0;
std::vector<MenuCall> menuCalls;

}  // namespace input_test

namespace {

template <typename F>
F glutFunction(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

using input_test::menuCalls;

extern "C" {

void glutPostRedisplay() {
    static auto real = glutFunction<void (*)()>("glutPostRedisplay");
    ++input_test::redisplayRequests;
    real();
}

int glutCreateMenu(void (*callback)(int)) {
    static auto real = glutFunction<int (*)(void (*)(int))>("glutCreateMenu");
    const int id = real(callback);
    menuCalls.push_back({"create", "", id, callback});
    return id;
}

void glutAddMenuEntry(const char* label, int value) {
    static auto real = glutFunction<void (*)(const char*, int)>("glutAddMenuEntry");
    menuCalls.push_back({"entry", label, value, nullptr});
    real(label, value);
}

void glutAddSubMenu(const char* label, int submenu) {
    static auto real = glutFunction<void (*)(const char*, int)>("glutAddSubMenu");
    menuCalls.push_back({"submenu", label, submenu, nullptr});
    real(label, submenu);
}

}  // extern "C"

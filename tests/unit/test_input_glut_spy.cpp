// GLUT cannot be asked what a program requested of it, so the input tests watch the few GLUT
// functions whose use they check: the linker sends the program's calls of them here (--wrap, see
// CMakeLists.txt), and each wrapper notes the call, then calls GLUT's own function, so the menus and
// the redisplay requests are real.
#include "test_input_fixture.h"

namespace input_test {

int redisplayRequests = 0;
std::vector<MenuCall> menuCalls;

}  // namespace input_test

using input_test::menuCalls;

extern "C" {

// GLUT's own functions, under the names the linker gives them.
void __real_glutPostRedisplay();
int __real_glutCreateMenu(void (*callback)(int));
void __real_glutAddMenuEntry(const char* label, int value);
void __real_glutAddSubMenu(const char* label, int submenu);

void __wrap_glutPostRedisplay() {
    ++input_test::redisplayRequests;
    __real_glutPostRedisplay();
}

int __wrap_glutCreateMenu(void (*callback)(int)) {
    const int id = __real_glutCreateMenu(callback);
    menuCalls.push_back({"create", "", id, callback});
    return id;
}

void __wrap_glutAddMenuEntry(const char* label, int value) {
    menuCalls.push_back({"entry", label, value, nullptr});
    __real_glutAddMenuEntry(label, value);
}

void __wrap_glutAddSubMenu(const char* label, int submenu) {
    menuCalls.push_back({"submenu", label, submenu, nullptr});
    __real_glutAddSubMenu(label, submenu);
}

}  // extern "C"

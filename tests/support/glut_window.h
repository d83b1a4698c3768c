#pragma once

// Opens the program's window once per test process (GLUT allows one initialisation) and runs init()
// in it, so the code under test has a current GL context and a window to post redisplays to.
// Needs an X display: the test command runs every test under a private Xvfb.
void ensureGlutWindow();

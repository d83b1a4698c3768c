# What the Windows build needs beyond the common CMakeLists.

# scripts/windows.sh links freeglut statically, so that velk.exe comes without freeglut.dll. Its
# header then must not declare GLUT's functions as imported from a DLL, and the system libraries
# the DLL would have brought along have to be linked here. freeglut from vcpkg or MSYS2 is a DLL
# and needs neither.
option(VELK_FREEGLUT_STATIC "GLUT is freeglut's static library" OFF)
if(VELK_FREEGLUT_STATIC)
  set_property(TARGET GLUT::GLUT APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS FREEGLUT_STATIC)
  set_property(TARGET GLUT::GLUT APPEND PROPERTY INTERFACE_LINK_LIBRARIES OpenGL::GL winmm gdi32)
endif()

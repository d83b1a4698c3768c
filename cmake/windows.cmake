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

# What makes velk.exe look like a Windows program: the car icon, the version and copyright its
# Properties show, and the manifest (see packaging/velk.exe.manifest for what it declares).
if(NOT MSVC)
  # windres hands the file's name and the include directories to the preprocessor through the
  # shell, barely quoted: a quote or a '$' in their paths broke it. It reads the file from its
  # input instead, and gets no include directories, which velk.rc needs none of.
  set(CMAKE_RC_COMPILE_OBJECT "<CMAKE_RC_COMPILER> -O coff <DEFINES> <FLAGS> -o <OBJECT> < <SOURCE>")
endif()
enable_language(RC)
if(MSVC)
  # The manifest comes with the resources; the linker's own would clash with it.
  add_link_options(/MANIFEST:NO)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Without it MinGW's linker writes the time of the link into the program's header.
  add_link_options(-Wl,--no-insert-timestamp)
endif()

function(velk_windows_resources target)
  set(VELK_ICON ${PROJECT_SOURCE_DIR}/packaging/icons/velk.ico)
  set(VELK_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/velk.exe.manifest)
  set(VELK_VENDOR "The Velk developers")
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE VELK_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/velk.exe.manifest ${VELK_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/velk.rc.in ${CMAKE_CURRENT_BINARY_DIR}/velk.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/velk.rc)
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/velk.rc APPEND PROPERTY OBJECT_DEPENDS
               ${VELK_ICON} ${VELK_MANIFEST})
endfunction()

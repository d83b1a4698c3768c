# Read into freeglut's CMakeLists after its project() (CMAKE_PROJECT_INCLUDE) when scripts/windows.sh
# builds it for Windows. The paths of its source and build stay out of the library, and so out of
# velk.exe: a compile option, handed to the compiler as one argument; in CMAKE_C_FLAGS, which goes
# through the shell as it is written, a space in the path split it.
add_compile_options("-ffile-prefix-map=${VELK_FREEGLUT_MAPPED}=.")
# No response files, whose paths CMake's Makefiles escape for make (see the top CMakeLists.txt).
foreach(what INCLUDES OBJECTS LIBRARIES)
  set(CMAKE_C_USE_RESPONSE_FILE_FOR_${what} 0)
endforeach()
# windres gets freeglut.rc on its input and no include directories, as velk's own (cmake/windows.cmake).
set(CMAKE_RC_COMPILE_OBJECT "<CMAKE_RC_COMPILER> -O coff <DEFINES> <FLAGS> -o <OBJECT> < <SOURCE>")

# The web build (Emscripten): the same program with the web seam of src/web in front of the
# browser's GL emulation, GLU and GLUT. Linked as velk.js and velk.wasm; scripts/web.sh writes the
# page around them, and the bitmaps (velk.data), which the page puts into the program's file system
# before main runs.

add_library(velk_web_seam STATIC ${PROJECT_SOURCE_DIR}/src/web/velk_web_gl.cpp ${PROJECT_SOURCE_DIR}/src/web/velk_web_page.cpp)
target_link_libraries(velk_web_seam PUBLIC velk_web_logic)

# Every source of the program sees velk_web.h first: it routes the calls the seam takes over.
foreach(target velk_core velk)
  target_compile_options(${target} PRIVATE "SHELL:-include \"${PROJECT_SOURCE_DIR}/src/web/velk_web.h\"")
endforeach()
target_link_libraries(velk_core PUBLIC velk_web_seam)
# WebAssembly SIMD for the bitmap decoder's byte shuffles (2 to 3 times faster on large bitmaps),
# in that file alone so that no other code is vectorised differently. Every current browser has it;
# a module that uses it anywhere needs it to load at all.
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/velk_rgb_rows.cpp PROPERTIES COMPILE_OPTIONS -msimd128)

set(velk_web_exports _main _velk_web_menu _velk_web_choose _velk_web_redisplay _velk_web_reshape _velk_web_button _velk_web_motion)
string(REPLACE ";" "," velk_web_exports "${velk_web_exports}")
target_link_options(velk PRIVATE
  -sLEGACY_GL_EMULATION=1 -lglut -lGL -lGLU
  # The emulation's "unsafe" shortcut leaves the vertex attributes where they were when a draw has
  # the same shader as the one before and the vertex buffer bound last, which any glBindBuffer makes
  # it: a draw from another buffer would read the vertices of the one before (see BufferedDraws).
  -sGL_UNSAFE_OPTS=0
  # By default every WebGL extension the browser offers is enabled at the start, which took Chromium
  # up to 300 ms of its first frame; neither the emulation nor velk's calls use one.
  -sGL_SUPPORT_AUTOMATIC_ENABLE_EXTENSIONS=0
  -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sFORCE_FILESYSTEM=1
  "-sEXPORTED_FUNCTIONS=${velk_web_exports}"
  "-sEXPORTED_RUNTIME_METHODS=FS,UTF8ToString,addRunDependency,removeRunDependency")

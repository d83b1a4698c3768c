# What `cmake --install` puts where, and the Debian package made of the same tree (scripts/package.sh).
# Every destination is relative to the prefix given at install time, so the tree goes wherever it
# is installed; the only absolute paths, the program and the working directory the desktop entry
# names, are written then too.
include(GNUInstallDirs)

set(velk_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(velk_generated ${PROJECT_BINARY_DIR}/packaging)
# The folder of the bitmaps, which the program is started in: velk reads them from there.
set(velk_bitmaps ${CMAKE_INSTALL_DATADIR}/velk)
# Directories the install makes are 0755, less what the umask takes away (0775 otherwise).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS velk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (--strip, and the package) drops the compiler's notes too, as Debian's own
# tools do: strip alone leaves them.
install(CODE "set(velk_bindir \"${CMAKE_INSTALL_BINDIR}\")\nset(velk_strip \"${CMAKE_STRIP}\")")
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP AND velk_strip)
    set(velk_program "${velk_bindir}/velk")
    if(NOT IS_ABSOLUTE "${velk_program}")
      set(velk_program "${CMAKE_INSTALL_PREFIX}/${velk_program}")
    endif()
    execute_process(COMMAND "${velk_strip}" --remove-section=.comment --remove-section=.note
                            "$ENV{DESTDIR}${velk_program}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
]])
install(FILES ${PROJECT_SOURCE_DIR}/assets/grass.bmp ${PROJECT_SOURCE_DIR}/assets/Wall.bmp
              ${PROJECT_SOURCE_DIR}/assets/car.bmp
        DESTINATION ${velk_bitmaps})
foreach(size 48 64 128 256)
  install(FILES ${velk_packaging}/icons/velk-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME velk.png)
endforeach()

# The desktop entry is written at install time, when the prefix is known: `cmake --install --prefix`
# and the package builder both set it only then. It is written among the installed bitmaps first,
# not in the build tree, where an install as root would leave a file of root's.
install(CODE "set(velk_desktop_in \"${velk_packaging}/velk.desktop.in\")
set(velk_datadir \"${CMAKE_INSTALL_DATADIR}\")
set(velk_bitmaps \"${velk_bitmaps}\")")
install(CODE [[
  foreach(dir velk_bindir velk_datadir velk_bitmaps)
    if(NOT IS_ABSOLUTE "${${dir}}")
      set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
    endif()
    get_filename_component(${dir} "${${dir}}" ABSOLUTE)
  endforeach()
  # The program by its full path: a prefix's bin directory need not be on the PATH of the menu.
  set(VELK_PROGRAM "${velk_bindir}/velk")
  set(VELK_BITMAP_DIR "${velk_bitmaps}")
  set(velk_desktop "$ENV{DESTDIR}${velk_bitmaps}/velk.desktop")
  configure_file("${velk_desktop_in}" "${velk_desktop}" @ONLY)
  file(INSTALL "${velk_desktop}" DESTINATION "${velk_datadir}/applications"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(REMOVE "${velk_desktop}")
]])
# `cmake --install` writes the list of what it installed into install_manifest.txt of the build
# tree. Made here, by whoever configures the tree, an install as root writes into that file, and
# the tree stays its owner's: the next install without root can write the list again.
if(NOT EXISTS ${PROJECT_BINARY_DIR}/install_manifest.txt)
  file(TOUCH ${PROJECT_BINARY_DIR}/install_manifest.txt)
endif()

# The manual page and the changelog go in gzipped, as Debian keeps them (-n: no name or time stamp
# in the file, so the same text gives the same bytes).
configure_file(${velk_packaging}/velk.6.in ${velk_generated}/man/velk.6 @ONLY)
function(velk_gzip source name)
  add_custom_command(OUTPUT ${velk_generated}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${velk_generated}/${name}
    COMMAND gzip -9nf ${velk_generated}/${name}
    DEPENDS ${source} VERBATIM)
endfunction()
velk_gzip(${velk_generated}/man/velk.6 velk.6)
velk_gzip(${velk_packaging}/changelog changelog)

# The AppStream metainfo, by which software centres list Velk: its releases come from the changelog,
# and its screenshots from where this version's docs/ is published, if it is.
set(VELK_SCREENSHOT_URL "" CACHE STRING
    "The web address of this version's docs/, whose screenshots the AppStream metainfo then shows")
set(velk_metainfo ${velk_generated}/org.example.velk.metainfo.xml)
add_custom_command(OUTPUT ${velk_metainfo}
  COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${velk_packaging}/velk.metainfo.xml.in
          -DCHANGELOG=${velk_packaging}/changelog -DSCREENSHOT_URL=${VELK_SCREENSHOT_URL}
          -DOUTPUT=${velk_metainfo} -P ${PROJECT_SOURCE_DIR}/cmake/metainfo.cmake
  DEPENDS ${velk_packaging}/velk.metainfo.xml.in ${velk_packaging}/changelog ${PROJECT_SOURCE_DIR}/cmake/metainfo.cmake
  VERBATIM)
add_custom_target(velk_docs ALL DEPENDS ${velk_generated}/velk.6.gz ${velk_generated}/changelog.gz ${velk_metainfo})
install(FILES ${velk_generated}/velk.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${velk_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The licence, as the copyright file Debian reads: its machine-readable form holds the text of
# LICENSE (without its title), each line indented by one space and empty lines written " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE velk_licence)
string(REGEX REPLACE "^MIT License\n\n" "" velk_licence "${velk_licence}")
string(STRIP "${velk_licence}" velk_licence)
string(REPLACE "\n" "\n " velk_licence "${velk_licence}")
string(REPLACE "\n \n" "\n .\n" velk_licence "${velk_licence}")
file(WRITE ${velk_generated}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: velk

Files: *
Copyright: 2026 The Velk developers
License: Expat
 ${velk_licence}
")
# The README links LICENSE: there it is the copyright file, whose text is the licence's. A link,
# not a second copy, which Debian would have every package keep in copyright alone.
file(CREATE_LINK copyright ${velk_generated}/LICENSE SYMBOLIC)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${velk_generated}/copyright ${velk_generated}/LICENSE
        ${velk_generated}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The documents the README links and the pictures they show, where the links look for them.
file(GLOB velk_docs ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${velk_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# The Debian package. The version is the project's; Depends comes from the libraries the binary
# links (dpkg-shlibdeps). The package generator always stages the tree with DESTDIR, so while it is
# installed CMAKE_INSTALL_PREFIX is the real prefix, /usr, and the desktop entry names
# /usr/share/velk, not the staging folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velk)
set(CPACK_PACKAGE_VERSION ${VELK_VERSION})
set(CPACK_PACKAGE_VENDOR "The Velk developers")
set(CPACK_PACKAGE_CONTACT "The Velk developers <velk@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drive a textured car around a walled arena")
# The long description, lines under 80 columns as Debian asks.
set(CPACK_PACKAGE_DESCRIPTION
"Velk opens one window with a textured car in a walled, grass-covered
arena under blue fog, drawn with OpenGL. The arrow keys drive the car.
A pop-up menu on the right mouse button chooses what a drag with the
left button does to the camera (turn it, shift it, move the clipping
planes, change the field of view), lets the camera look at the car or
ride behind it, and puts a fresh car back at the start.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# 0644 control files, whatever the umask of the build.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

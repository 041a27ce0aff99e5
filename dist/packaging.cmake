# The Debian package, and what goes with the program besides its desktop
# entry and icon: the manual page, the README, the licence and the notices.
# `cpack --config build/CPackConfig.cmake` makes tarv_<version>_<arch>.deb.

find_program(TARV_GZIP gzip REQUIRED)
set(tarv_dist_out ${CMAKE_BINARY_DIR}/dist)

# The manual page carries the version; Debian wants pages and larger
# documents compressed with gzip -9n, whose output holds no file name and no
# time stamp, so the same page always gives the same bytes.
configure_file(${PROJECT_SOURCE_DIR}/dist/tarv.6.in ${tarv_dist_out}/tarv.6 @ONLY)
add_custom_command(
  OUTPUT ${tarv_dist_out}/tarv.6.gz
  COMMAND sh -c "'${TARV_GZIP}' -9n -c tarv.6 > tarv.6.gz"
  DEPENDS ${tarv_dist_out}/tarv.6
  WORKING_DIRECTORY ${tarv_dist_out}
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_command(
  OUTPUT ${tarv_dist_out}/README.md.gz
  COMMAND sh -c "'${TARV_GZIP}' -9n -c '${PROJECT_SOURCE_DIR}/README.md' > README.md.gz"
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md
  WORKING_DIRECTORY ${tarv_dist_out}
  COMMENT "Compressing the README"
  VERBATIM)

# Debian's one place for a package's licence is doc/<package>/copyright, a
# plain file: our licence followed by the notices, so neither is written twice.
add_custom_command(
  OUTPUT ${tarv_dist_out}/copyright
  COMMAND sh -c "{ cat '${PROJECT_SOURCE_DIR}/LICENSE' && echo && cat '${PROJECT_SOURCE_DIR}/NOTICES'; } > copyright"
  DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NOTICES
  WORKING_DIRECTORY ${tarv_dist_out}
  COMMENT "Gathering the licence and the notices"
  VERBATIM)
add_custom_target(tarv_docs ALL
  DEPENDS ${tarv_dist_out}/tarv.6.gz ${tarv_dist_out}/README.md.gz ${tarv_dist_out}/copyright)

install(FILES ${tarv_dist_out}/tarv.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${tarv_dist_out}/README.md.gz ${tarv_dist_out}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The page a host serves to its friends (console/online/site_server.h): a
# site built by tools/build-web, which needs emscripten, so it is given
# rather than built here; tools/release gives the one it ships.
set(TARV_PACKAGE_SITE "" CACHE PATH "A site made by tools/build-web, installed as share/tarv/site")
if(TARV_PACKAGE_SITE)
  if(NOT EXISTS ${TARV_PACKAGE_SITE}/index.html)
    message(FATAL_ERROR "TARV_PACKAGE_SITE is '${TARV_PACKAGE_SITE}', which has no index.html (tools/build-web DIR)")
  endif()
  install(DIRECTORY ${TARV_PACKAGE_SITE}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tarv/site
          FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

# The package is the desktop game; a headless-only build makes none.
if(NOT TARV_SDL)
  return()
endif()

# Debian's game packages keep their programs in /usr/games, which is not on
# every PATH (root's, for one); a plain `cmake --install` keeps bin/ so that
# /usr/local/bin and ~/.local/bin work. The package's staging tree is moved
# over before it is packed.
set(TARV_PACKAGE_PROGRAM_DIR games CACHE STRING
    "Folder of the program in the Debian package, under /usr")
# The program finds its modules one folder up (TARV_WINDOW_MODULE_DIR).
if(NOT TARV_PACKAGE_PROGRAM_DIR MATCHES "^[^/]+$" OR TARV_PACKAGE_PROGRAM_DIR MATCHES "^\\.\\.?$")
  message(FATAL_ERROR "TARV_PACKAGE_PROGRAM_DIR is '${TARV_PACKAGE_PROGRAM_DIR}': it must be one folder "
                      "under /usr, as bin and games are, for the program to find ${TARV_WINDOW_MODULE_DIR}")
endif()
# The maintainer is set at release time: TARV_PACKAGE_MAINTAINER in the
# environment of cpack (tools/release passes it on) wins over this setting,
# whose default says that none was set, in a form Debian's lintian accepts
# (.invalid is the top-level domain kept for names that stand for none).
set(TARV_PACKAGE_MAINTAINER "The TARV developers <tarv@tarv.invalid>" CACHE STRING
    "Maintainer field of the Debian package, unless TARV_PACKAGE_MAINTAINER is set when cpack runs")
# A build folder made before keeps the old default, which lintian refuses.
if(TARV_PACKAGE_MAINTAINER STREQUAL "The TARV developers <tarv@invalid>")
  set_property(CACHE TARV_PACKAGE_MAINTAINER PROPERTY VALUE "The TARV developers <tarv@tarv.invalid>")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarv)
set(CPACK_PACKAGE_VENDOR "The TARV developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-player paddle-and-ball game")
set(CPACK_PACKAGE_DESCRIPTION
"TARV is a small two-player paddle-and-ball game, first made for a games
console. The left bar belongs to the first player; the right bar is moved by
the computer (Easy or Hard) or by a second player on the same keyboard or a
game controller. The first side to 10 points ends the match.
.
Besides the window with sound, a headless mode plays the same game from a
button script on a virtual clock and writes its pictures, sound and events to
files.")
set(CPACK_PACKAGE_CONTACT "${TARV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies come from the libraries the program is linked with, through
# dpkg-shlibdeps, never from a list kept by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# --movie hands its pictures and sound to ffmpeg; nothing else needs it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/dist/package_config.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/dist/package_tree.cmake)
set(CPACK_TARV_PROGRAM_FROM ${CMAKE_INSTALL_BINDIR})
set(CPACK_TARV_PROGRAM_TO ${TARV_PACKAGE_PROGRAM_DIR})
set(CPACK_TARV_WINDOW_MODULE ${TARV_WINDOW_MODULE_INSTALL_DIR}/${TARV_WINDOW_MODULE})
set(CPACK_TARV_NET_MODULE ${TARV_WINDOW_MODULE_INSTALL_DIR}/${TARV_NET_MODULE})
set(CPACK_TARV_STRIP ${CMAKE_STRIP})
set(CPACK_TARV_GZIP ${TARV_GZIP})
set(CPACK_TARV_CHANGELOG ${PROJECT_SOURCE_DIR}/dist/changelog)
include(CPack)

# The Windows build (tools/build-windows, with dist/windows/toolchain.cmake):
# tarv.exe with the window, sound, controllers, headless mode and online
# play, linked so that it needs no library beyond Windows' own. The
# libraries Debian ships only for this machine were cross-built from their
# Debian sources into TARV_WINDOWS_PREFIX (tools/build-windows-libs).
#
# What differs from the build for this machine:
# - the POSIX calls the console makes come from console/windows/, a folder
#   of stand-ins for the headers they are declared in, first on the include
#   path of every library;
# - the window is linked into the program: Windows has no loader of
#   modules by dlopen, and a headless run there pays nothing for a library
#   it does not load anyway (SDL2 is static);
# - the browsers' host needs OpenSSL and usrsctp, which are not built for
#   Windows here: the host on Windows takes desktops only and says so;
# - the icon is made by make_icon built for this machine (TARV_HOST_MAKE_ICON).

set(TARV_WINDOWS_PREFIX "$ENV{TARV_WINDOWS_PREFIX}" CACHE PATH "The cross-built libraries for Windows")
if(NOT TARV_WINDOWS_PREFIX)
  message(FATAL_ERROR "TARV_WINDOWS_PREFIX names no folder: build through tools/build-windows")
endif()
set(TARV_HOST_MAKE_ICON "" CACHE FILEPATH "make_icon built for the build machine")

# Everything static: the C and C++ libraries, winpthreads, SDL2 and the rest.
add_link_options(-static -static-libgcc -static-libstdc++)
# Every file in binary, the standard streams too: a script, a log or a
# picture is the same bytes as elsewhere, with no CR added or taken.
add_link_options(/usr/x86_64-w64-mingw32/lib/binmode.o)
# Windows' headers: no min/max macros, nothing before Vista's calls.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 SODIUM_STATIC STATICLIB
                        MINIUPNP_STATICLIB)
include_directories(BEFORE SYSTEM ${PROJECT_SOURCE_DIR}/console/windows/include ${TARV_WINDOWS_PREFIX}/include)
add_compile_options(-include ${PROJECT_SOURCE_DIR}/console/windows/include/posix_calls.h)
# GCC 12's string concatenation inlined for Windows takes its own copies for
# overlapping ones (a known false warning of that release; none elsewhere).
add_compile_options(-Wno-restrict)

find_package(PNG REQUIRED)
find_package(Threads REQUIRED)
# SDL2's static link line: its own Libs.private, the Windows libraries it uses.
if(TARV_SDL)
  pkg_check_modules(SDL2_STATIC REQUIRED sdl2)
  add_library(tarv_sdl2 INTERFACE)
  target_include_directories(tarv_sdl2 SYSTEM INTERFACE ${SDL2_STATIC_INCLUDE_DIRS})
  target_link_directories(tarv_sdl2 INTERFACE ${SDL2_STATIC_LIBRARY_DIRS})
  target_link_libraries(tarv_sdl2 INTERFACE ${SDL2_STATIC_STATIC_LIBRARIES})
  target_compile_definitions(tarv_sdl2 INTERFACE SDL_MAIN_HANDLED)
  # The targets below name PkgConfig::SDL2; on Windows it is the static one.
  set_target_properties(PkgConfig::SDL2 PROPERTIES INTERFACE_LINK_LIBRARIES tarv_sdl2
                        INTERFACE_INCLUDE_DIRECTORIES "" INTERFACE_COMPILE_OPTIONS "" INTERFACE_LINK_OPTIONS ""
                        INTERFACE_LINK_DIRECTORIES "")
endif()

include(GNUInstallDirs)
add_subdirectory(console)
add_subdirectory(data)
add_subdirectory(source)

add_executable(tarv console/program/main.cpp)
target_link_libraries(tarv PRIVATE tarv_game console_program console_headless console_online tarv_warnings)
# The network module's code linked in too, as the window is.
target_link_libraries(tarv PRIVATE console_net)
target_compile_definitions(tarv PRIVATE TARV_VERSION="${PROJECT_VERSION}")
if(TARV_SDL)
  target_link_libraries(tarv PRIVATE console_sdl console_front)
endif()
# After the libraries that use them: winsock and the adapters' list
# (miniupnpc's and libnatpmp's).
target_link_libraries(console_online PRIVATE ws2_32 iphlpapi)

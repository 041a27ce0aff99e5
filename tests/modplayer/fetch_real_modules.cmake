# Test set-up: fetches real ProTracker modules from Debian's game-data
# packages and renders each with openmpt123 as the reference.
#
#   cmake -DDIR=<build folder> -P fetch_real_modules.cmake
#
# When something cannot be had, it writes why into DIR/status, and the tests
# that need the modules skip with that message. In a CI run (the environment
# variable CI set, and not to "false" or "0") it fails instead: there the
# comparison is part of the proof and must not quietly drop out.
set(packages freedroid-data open-invaders-data)
set(modules
  usr/share/games/freedroid/sound/AnarchyMenu1.mod
  usr/share/games/freedroid/sound/dreamfish-green_beret.mod
  usr/share/games/freedroid/sound/dreamfish-sanxion.mod
  usr/share/games/freedroid/sound/android-commando_hiscore.mod
  usr/share/open-invaders/endsong.mod
  usr/share/open-invaders/titlesong.mod)
set(seconds 15)

file(MAKE_DIRECTORY ${DIR})
set(status ${DIR}/status)

set(in_ci FALSE)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false" AND NOT "$ENV{CI}" STREQUAL "0")
  set(in_ci TRUE)
endif()

function(give_up why)
  file(WRITE ${status} "${why}\n")
  if(in_ci)
    message(FATAL_ERROR "real modules: ${why} (CI is set, so this fails the run)")
  endif()
  message(STATUS "real modules: ${why}")
endfunction()

set(all_there TRUE)
foreach(m ${modules})
  get_filename_component(name ${m} NAME)
  if(NOT EXISTS ${DIR}/${name}.raw)
    set(all_there FALSE)
  endif()
endforeach()
if(all_there)
  file(WRITE ${status} "ok\n")
  return()
endif()

find_program(APT_GET apt-get)
find_program(DPKG_DEB dpkg-deb)
find_program(OPENMPT123 openmpt123)
if(NOT APT_GET OR NOT DPKG_DEB)
  give_up("apt-get or dpkg-deb not found, so Debian's game-data modules cannot be fetched")
  return()
endif()
if(NOT OPENMPT123)
  give_up("openmpt123 not found (Debian package openmpt123), so there is no reference rendering")
  return()
endif()

foreach(p ${packages})
  file(GLOB debs ${DIR}/${p}_*.deb)
  if(NOT debs)
    execute_process(COMMAND ${APT_GET} download ${p} WORKING_DIRECTORY ${DIR}
                    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE err TIMEOUT 300)
    file(GLOB debs ${DIR}/${p}_*.deb)
    if(failed OR NOT debs)
      string(STRIP "${err}" err)
      string(REPLACE "\n" "; " err "${err}")
      give_up("apt-get download ${p} failed: ${err}")
      return()
    endif()
  endif()
  execute_process(COMMAND ${DPKG_DEB} -x ${debs} ${DIR}/unpacked RESULT_VARIABLE failed)
  if(failed)
    give_up("dpkg-deb could not unpack ${debs}")
    return()
  endif()
endforeach()

foreach(m ${modules})
  get_filename_component(name ${m} NAME)
  if(NOT EXISTS ${DIR}/unpacked/${m})
    give_up("${m} is not in the fetched packages")
    return()
  endif()
  file(COPY ${DIR}/unpacked/${m} DESTINATION ${DIR})
  # 48 kHz 16-bit stereo, linear interpolation, no volume ramps, the
  # channels hard left and right as on the console.
  execute_process(COMMAND ${OPENMPT123} --quiet --render --force --output-type raw --no-float
                          --samplerate 48000 --filter 2 --ramping 0 --stereo 200 --end-time ${seconds}
                          ${DIR}/${name}
                  RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET TIMEOUT 120)
  if(failed OR NOT EXISTS ${DIR}/${name}.raw)
    give_up("openmpt123 could not render ${name}")
    return()
  endif()
endforeach()
file(REMOVE_RECURSE ${DIR}/unpacked)
file(WRITE ${status} "ok\n")

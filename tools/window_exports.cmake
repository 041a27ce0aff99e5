# The program's dynamic symbol list for its window module: the symbols of
# the console (namespace console, and the console's C calls) that the module
# takes from the program, and nothing else, so that no other library's
# symbols are exported by the program and interpose on anyone.
#   cmake -DNM=nm -DMODULE=tarv-sdl.so -DOUT=exports.list -P window_exports.cmake
foreach(var NM MODULE OUT)
  if(NOT ${var})
    message(FATAL_ERROR "window_exports: ${var} is not set")
  endif()
endforeach()
execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${MODULE}
                OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "window_exports: ${NM} could not read ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${undefined}")
set(list "{\n")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^[^ ]+" name "${line}")
  if(name MATCHES "7console|^(_Z[0-9]+)?(GRRLIB|WPAD|VIDEO|MODPlay)_")
    string(APPEND list "  ${name};\n")
  endif()
endforeach()
string(APPEND list "};\n")
# Written only when it changes, so that the program is linked again only then.
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL list)
    return()
  endif()
endif()
file(WRITE ${OUT} "${list}")

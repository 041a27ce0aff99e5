# The program's dynamic symbol list for its modules (the window's, the
# network's): the symbols of the console (namespace console, and the
# console's C calls) that a module takes from the program, and nothing
# else, so that no other library's symbols are exported by the program and
# interpose on anyone.
#   cmake -DNM=nm -DMODULES=tarv-sdl.so,tarv-net.so -DOUT=exports.list -P module_exports.cmake
foreach(var NM MODULES OUT)
  if(NOT ${var})
    message(FATAL_ERROR "module_exports: ${var} is not set")
  endif()
endforeach()
string(REPLACE "," ";" modules "${MODULES}")
set(names "")
foreach(module IN LISTS modules)
  execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${module}
                  OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "module_exports: ${NM} could not read ${module}")
  endif()
  string(REPLACE "\n" ";" lines "${undefined}")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^[^ ]+" name "${line}")
    if(name MATCHES "7console|^(_Z[0-9]+)?(GRRLIB|WPAD|VIDEO|MODPlay)_")
      list(APPEND names "${name}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
set(list "{\n")
foreach(name IN LISTS names)
  string(APPEND list "  ${name};\n")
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

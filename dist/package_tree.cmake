# Run by CPack on the staging tree, after installing and before packing
# (see packaging.cmake): moves the program from the install's bin folder to
# the package's games folder, strips it as Debian's packages are stripped,
# and adds the Debian changelog with the package's maintainer.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(program ${root}/${CPACK_TARV_PROGRAM_FROM}/tarv)
if(NOT EXISTS ${program})
  message(FATAL_ERROR "package: no program at ${program}")
endif()
if(NOT CPACK_TARV_PROGRAM_FROM STREQUAL CPACK_TARV_PROGRAM_TO)
  file(MAKE_DIRECTORY ${root}/${CPACK_TARV_PROGRAM_TO})
  file(RENAME ${program} ${root}/${CPACK_TARV_PROGRAM_TO}/tarv)
  set(program ${root}/${CPACK_TARV_PROGRAM_TO}/tarv)
  file(GLOB left ${root}/${CPACK_TARV_PROGRAM_FROM}/*)
  if(NOT left)
    file(REMOVE_RECURSE ${root}/${CPACK_TARV_PROGRAM_FROM})
  endif()
endif()

# What dh_strip does: no symbols but those needed to link, and none of the
# sections that only say how it was built; for the program and its modules
# alike.
set(module ${root}/${CPACK_TARV_WINDOW_MODULE})
if(NOT EXISTS ${module})
  message(FATAL_ERROR "package: no window module at ${module}")
endif()
set(net_module ${root}/${CPACK_TARV_NET_MODULE})
if(NOT EXISTS ${net_module})
  message(FATAL_ERROR "package: no network module at ${net_module}")
endif()
foreach(binary ${program} ${module} ${net_module})
  execute_process(COMMAND ${CPACK_TARV_STRIP} --remove-section=.comment --remove-section=.note --strip-unneeded
                          ${binary}
                  RESULT_VARIABLE stripped)
  if(NOT stripped EQUAL 0)
    message(FATAL_ERROR "package: ${CPACK_TARV_STRIP} could not strip ${binary}")
  endif()
endforeach()

# The changelog names the maintainer the package is made with, as its
# Maintainer field does.
file(READ ${CPACK_TARV_CHANGELOG} changelog)
string(REPLACE "@MAINTAINER@" "${CPACK_DEBIAN_PACKAGE_MAINTAINER}" changelog "${changelog}")
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})
file(WRITE ${doc}/changelog "${changelog}")
execute_process(COMMAND ${CPACK_TARV_GZIP} -9nf ${doc}/changelog RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
  message(FATAL_ERROR "package: ${CPACK_TARV_GZIP} could not compress ${doc}/changelog")
endif()
file(CHMOD ${doc}/changelog.gz PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

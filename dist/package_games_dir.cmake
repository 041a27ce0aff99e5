# Run by CPack on the staging tree, after installing and before packing:
# moves the program from the install's bin folder to the package's games
# folder (see packaging.cmake).
if(CPACK_TARV_PROGRAM_FROM STREQUAL CPACK_TARV_PROGRAM_TO)
  return()
endif()
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
if(NOT EXISTS ${root}/${CPACK_TARV_PROGRAM_FROM}/tarv)
  message(FATAL_ERROR "package: no program at ${root}/${CPACK_TARV_PROGRAM_FROM}/tarv to move")
endif()
file(MAKE_DIRECTORY ${root}/${CPACK_TARV_PROGRAM_TO})
file(RENAME ${root}/${CPACK_TARV_PROGRAM_FROM}/tarv ${root}/${CPACK_TARV_PROGRAM_TO}/tarv)
file(GLOB left ${root}/${CPACK_TARV_PROGRAM_FROM}/*)
if(NOT left)
  file(REMOVE_RECURSE ${root}/${CPACK_TARV_PROGRAM_FROM})
endif()

# Read by CPack for each package it makes, with CPACK_GENERATOR the one at hand.

if(CPACK_GENERATOR STREQUAL "DEB")
  # Without these CPack still makes the .deb, but with none of the libraries the program links
  # in its Depends: a package that installs anywhere and then fails to start.
  foreach(tool_package IN ITEMS dpkg-shlibdeps:dpkg-dev file:file)
    string(REPLACE ":" ";" tool_package ${tool_package})
    list(GET tool_package 0 tool)
    list(GET tool_package 1 package)
    find_program(zegar_${tool} ${tool})
    if(NOT zegar_${tool})
      message(FATAL_ERROR "zegar: the .deb needs ${tool} (Debian package ${package})")
    endif()
  endforeach()
endif()

# The source package: what git tracks at HEAD, staged apart, instead of the whole source tree
# with the build trees, packages and editor files lying in it.
if(CPACK_INSTALLED_DIRECTORIES STREQUAL "${CPACK_ZEGAR_SOURCE_DIR};/")
  execute_process(COMMAND git -C ${CPACK_ZEGAR_SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT top STREQUAL CPACK_ZEGAR_SOURCE_DIR)
    message(FATAL_ERROR "zegar: the source package is made from a git clone of zegar, and "
                        "${CPACK_ZEGAR_SOURCE_DIR} is not one")
  endif()
  set(stage ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/source-stage)
  file(REMOVE_RECURSE ${stage})
  file(MAKE_DIRECTORY ${stage})
  execute_process(COMMAND git -C ${CPACK_ZEGAR_SOURCE_DIR} archive --format=tar HEAD
                  COMMAND tar -x -C ${stage}
                  RESULTS_VARIABLE statuses)
  if(NOT statuses STREQUAL "0;0")
    message(FATAL_ERROR "zegar: git archive of HEAD failed (${statuses})")
  endif()
  set(CPACK_INSTALLED_DIRECTORIES "${stage};/")
  set(CPACK_IGNORE_FILES "")
endif()

# Run by cpack once the files are staged: the package's Depends from dpkg-shlibdeps on
# every ELF file among them. CPack's own dependency search would also add ldconfig calls
# to the maintainer scripts for any shared object under /usr/lib, and the modules there
# are no libraries that others link against.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(elf_files)
foreach(f IN LISTS staged)
  if(NOT IS_SYMLINK "${f}")
    file(READ "${f}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND elf_files "${f}")
    endif()
  endif()
endforeach()
if(NOT elf_files)
  message(FATAL_ERROR "deb_depends: no ELF file among the staged files")
endif()
# dpkg-shlibdeps wants a source package's control file in its working folder.
set(work "${CPACK_TEMPORARY_DIRECTORY}/../shlibdeps")
file(REMOVE_RECURSE "${work}")
file(WRITE "${work}/debian/control" "")
execute_process(COMMAND dpkg-shlibdeps -O ${elf_files}
  WORKING_DIRECTORY "${work}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${work}")
if(NOT status EQUAL 0 OR NOT out MATCHES "shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "deb_depends: dpkg-shlibdeps failed (${status}): ${err}")
endif()
set(depends "${CMAKE_MATCH_1}")
# A library the program loads only when it needs it is no dependency dpkg-shlibdeps can
# see: the package that holds its file, at the version built against or later.
foreach(lib IN LISTS CPACK_QUBA_LOADED_LIBRARIES)
  execute_process(COMMAND dpkg-query -S "${lib}" RESULT_VARIABLE status OUTPUT_VARIABLE owner
    ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT owner MATCHES "^([^:, ]+)")
    message(FATAL_ERROR "deb_depends: no package holds ${lib}: ${err}")
  endif()
  set(package "${CMAKE_MATCH_1}")
  execute_process(COMMAND dpkg-query -W -f=\${Version} "${package}" RESULT_VARIABLE status
    OUTPUT_VARIABLE version)
  if(NOT status EQUAL 0 OR version STREQUAL "")
    message(FATAL_ERROR "deb_depends: no version of ${package}")
  endif()
  string(APPEND depends ", ${package} (>= ${version})")
endforeach()
if(CPACK_DEBIAN_PACKAGE_DEPENDS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}, ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
endif()

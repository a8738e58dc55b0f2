# Run by cpack after it made a package, to make it the same wherever it is
# built. CPack adds files in the order the file system lists them, and
# writes the ar members of a .deb with the modes the umask gives them.
#
# A .deb is unpacked and built again by dpkg-deb from the same files and
# control files: fixed modes, root as owner, sorted members, and
# SOURCE_DATE_EPOCH as every time stamp. A .zip is made again from the
# staged files, in sorted order, without the builder's user and group (the
# files' times were set before; zip times are written in UTC, see
# cpack-project.cmake).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    # Unpacked with the archive's own modes, whatever the builder's umask.
    set(umask_022 sh -c "umask 022 && exec \"$@\"" sh)
    execute_process(
      COMMAND ${umask_022} dpkg-deb --raw-extract "${package}" "${tree}"
      COMMAND_ERROR_IS_FATAL ANY)
    execute_process(
      COMMAND ${umask_022}
              dpkg-deb --root-owner-group -Zxz -z9 --build "${tree}" "${package}"
      OUTPUT_QUIET
      COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
  elseif(package MATCHES "\\.zip$")
    # The files inside the package's top directory, or (the DOS zip, whose
    # names are all 8.3) without it.
    set(top "${CPACK_TOPLEVEL_DIRECTORY}")
    if(DEFINED CPACK_INCLUDE_TOPLEVEL_DIRECTORY
       AND NOT CPACK_INCLUDE_TOPLEVEL_DIRECTORY)
      set(top "${CPACK_TEMPORARY_DIRECTORY}")
    endif()
    file(GLOB_RECURSE members RELATIVE "${top}" "${CPACK_TEMPORARY_DIRECTORY}/*")
    list(SORT members)
    file(REMOVE "${package}")
    # Info-ZIP's zip without extra fields (-X): no owner, no access or
    # change time, only the modification time and the mode.
    execute_process(
      COMMAND zip -q -X -9 -D "${package}" ${members}
      WORKING_DIRECTORY "${top}"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

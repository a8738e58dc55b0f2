# Run by cpack after it made a Debian package: unpacks it and builds it again
# with dpkg-deb, from the same files and control files. CPack writes the ar
# members with the modes the umask gives them; dpkg-deb writes fixed modes,
# root as owner, sorted members and SOURCE_DATE_EPOCH as every time stamp.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}"
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND dpkg-deb --root-owner-group -Zxz -z9 --build "${tree}" "${package}"
    OUTPUT_QUIET
    COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()

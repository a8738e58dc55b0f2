# What an installation holds, and the package CPack makes of it: on Linux a
# Debian package for the architecture compiled for (amd64 or arm64), for
# Windows a zip file, for DOS a zip file of TPROBE.EXE and README.TXT. The
# version in every package name is the project's.

set(tessaron_programs tessaron-probe tessaron-inspect)

# The changelog's latest entry is the version being packaged.
file(STRINGS packaging/changelog tessaron_changelog_top LIMIT_COUNT 1)
if(NOT tessaron_changelog_top MATCHES "^tessaron-probe \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with '${tessaron_changelog_top}'"
          ": give version ${PROJECT_VERSION} an entry first")
endif()

# The version is one string everywhere: --version prints the project's, and
# each man page's footer says the same.
foreach(page IN LISTS tessaron_programs)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS doc/${page}.1)
  file(STRINGS doc/${page}.1 tessaron_title REGEX "^\\.TH " LIMIT_COUNT 1)
  if(NOT tessaron_title MATCHES "\"${page} ${PROJECT_VERSION}\"")
    message(FATAL_ERROR "doc/${page}.1 has '${tessaron_title}': its footer "
            "must say \"${page} ${PROJECT_VERSION}\"")
  endif()
endforeach()

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

if(TESSARON_HOST_DOS)
  # A folder to copy onto a DOS disk: 8.3 names, and a plain text README
  # with CR LF line ends.
  install(PROGRAMS ${PROJECT_BINARY_DIR}/TPROBE.EXE DESTINATION .)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/packaging/dos-readme.txt)
  file(READ packaging/dos-readme.txt tessaron_readme)
  string(REPLACE "@VERSION@" "${PROJECT_VERSION}" tessaron_readme
         "${tessaron_readme}")
  string(REPLACE "\n" "\r\n" tessaron_readme "${tessaron_readme}")
  file(WRITE ${PROJECT_BINARY_DIR}/README.TXT "${tessaron_readme}")
  install(FILES ${PROJECT_BINARY_DIR}/README.TXT DESTINATION .)
elseif(WIN32)
  # A folder to copy anywhere: the programs (static, so nothing else is
  # needed to run them) and README.TXT, written for a Windows user (the
  # developers' README.md is not for them), as a Windows text file.
  install(TARGETS ${tessaron_programs} RUNTIME DESTINATION .)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               packaging/README.TXT)
  file(READ packaging/README.TXT tessaron_readme)
  string(REPLACE "@PROJECT_VERSION@" "${PROJECT_VERSION}" tessaron_readme
         "${tessaron_readme}")
  string(REPLACE "\r\n" "\n" tessaron_readme "${tessaron_readme}")
  string(REPLACE "\n" "\r\n" tessaron_readme "${tessaron_readme}")
  file(WRITE ${PROJECT_BINARY_DIR}/README.TXT "${tessaron_readme}")
  install(FILES ${PROJECT_BINARY_DIR}/README.TXT DESTINATION .)
else()
  install(TARGETS ${tessaron_programs}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Man pages and the changelog compressed as Debian installs them: gzip at
  # its best, with no name or time stamp in the header.
  set(tessaron_gzipped)
  foreach(page IN LISTS tessaron_programs)
    list(APPEND tessaron_gzipped doc/${page}.1)
  endforeach()
  list(APPEND tessaron_gzipped packaging/changelog)
  set(tessaron_gzip_outputs)
  foreach(file IN LISTS tessaron_gzipped)
    get_filename_component(name ${file} NAME)
    set(output ${PROJECT_BINARY_DIR}/gz/${name}.gz)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/gz
      COMMAND sh -c "gzip -9nc <\"$0\" >\"$1\""
              ${PROJECT_SOURCE_DIR}/${file} ${output}
      DEPENDS ${PROJECT_SOURCE_DIR}/${file}
      VERBATIM)
    list(APPEND tessaron_gzip_outputs ${output})
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${tessaron_gzip_outputs})
  list(POP_BACK tessaron_gzip_outputs tessaron_changelog)
  install(FILES ${tessaron_gzip_outputs}
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md packaging/copyright ${tessaron_changelog}
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # In the Debian package only, not in an install from source.
  install(FILES packaging/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          RENAME tessaron-probe
          COMPONENT debian EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME tessaron-probe)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tessaron maintainers")
set(CPACK_PACKAGE_CONTACT "Tessaron maintainers <maintainers@tessaron.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "installation probe of the windowing edition of Tessaron")
set(CPACK_PACKAGE_DESCRIPTION
"tessaron-probe is run in the root directory of a drive that holds an old
Tessaron installation. It reports which editions are installed, converts the
plain edition's user options and start list into the files the windowing
edition reads, and tells an installer by its exit status what it found.
tessaron-inspect shows the user-options and start-list files field by field.")
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 1)
# Every file of a package gets the same time stamp, owner and mode rules.
set(CPACK_TESSARON_EPOCH ${TESSARON_SOURCE_DATE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-project.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/normalize.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/canonical-package.cmake)

if(TESSARON_HOST_DOS)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME dos)
  set(CPACK_STRIP_FILES OFF)
  # 8.3 names only: the files at the top of the zip, in no directory.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGE_FILE_NAME
      ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
elseif(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_PACKAGE_FILE_NAME
      ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
else()
  set(CPACK_GENERATOR DEB)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64|AMD64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  else()
    message(WARNING "No Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_INSTALL_CMAKE_PROJECTS
      ${PROJECT_BINARY_DIR} ${PROJECT_NAME} ALL /
      ${PROJECT_BINARY_DIR} ${PROJECT_NAME} debian /)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Static programs: nothing to depend on at run time.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
endif()

include(CPack)

# The package build also makes the other machines' packages, each in a build
# of its own below this one, and puts them beside this build's package.
option(TESSARON_CROSS_PACKAGES
       "Also build the arm64 Debian package, the Windows zip and the DOS zip" OFF)
if(TESSARON_CROSS_PACKAGES)
  # What the packages were built with, beside them, as Debian's .buildinfo
  # records it: a second builder with the same release, compilers and C
  # libraries gets the same bytes (README, Reproducible packages).
  include(${PROJECT_SOURCE_DIR}/packaging/build-info.cmake)
  tessaron_write_build_info(
    ${PROJECT_BINARY_DIR}/tessaron-probe_${PROJECT_VERSION}.buildinfo)
  set(tessaron_cross_steps)
  foreach(cross IN ITEMS aarch64-linux-gnu mingw-w64 i386-dos)
    list(APPEND tessaron_cross_steps
      COMMAND ${CMAKE_COMMAND}
              -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
              -DBINARY_DIR=${PROJECT_BINARY_DIR}/cross/${cross}
              -DTOOLCHAIN=${PROJECT_SOURCE_DIR}/cmake/${cross}.cmake
              -DPACKAGE_DIR=${PROJECT_BINARY_DIR}
              -P ${PROJECT_SOURCE_DIR}/packaging/cross-package.cmake)
  endforeach()
  add_custom_target(cross_packages ${tessaron_cross_steps}
                    USES_TERMINAL VERBATIM)
endif()

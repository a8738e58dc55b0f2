# The build-info file of the package build: what the packages were built
# from and with, so that a second builder can match it. Like Debian's
# .buildinfo, a list of "Field: value" lines; it holds no time but
# SOURCE_DATE_EPOCH and no path of the build, so it is the same wherever the
# same commit is built on the same system.

# The Debian version of |package|, or "not installed".
function(tessaron_package_version package out)
  execute_process(
    COMMAND dpkg-query -W -f=${package}\ \${Version} ${package}
    OUTPUT_VARIABLE version
    RESULT_VARIABLE failed
    ERROR_QUIET)
  if(failed OR version STREQUAL "")
    set(version "${package} not installed")
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

# The Debian package that holds the program |path|, or "".
function(tessaron_owning_package path out)
  get_filename_component(real "${path}" REALPATH)
  execute_process(COMMAND dpkg-query -S "${real}"
                  OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET)
  string(REGEX REPLACE ":.*" "" owner "${owner}")
  string(REGEX REPLACE ",.*" "" owner "${owner}")
  if(failed)
    set(owner "")
  endif()
  set(${out} "${owner}" PARENT_SCOPE)
endfunction()

function(tessaron_write_build_info file)
  execute_process(COMMAND git -C "${PROJECT_SOURCE_DIR}" rev-parse HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    set(commit "unknown (not a clone)")
  endif()
  execute_process(COMMAND git -C "${PROJECT_SOURCE_DIR}" status --porcelain
                          --untracked-files=no
                  OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND NOT changes STREQUAL "")
    string(APPEND commit " (with uncommitted changes)")
  endif()

  set(release "unknown")
  if(EXISTS /etc/os-release)
    file(STRINGS /etc/os-release pretty REGEX "^PRETTY_NAME=")
    string(REGEX REPLACE "^PRETTY_NAME=\"?([^\"]*)\"?$" "\\1" release "${pretty}")
  endif()
  if(EXISTS /etc/debian_version)
    file(STRINGS /etc/debian_version point LIMIT_COUNT 1)
    string(APPEND release ", point release ${point}")
  endif()
  execute_process(COMMAND dpkg --print-architecture
                  OUTPUT_VARIABLE architecture
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)

  # The compilers and the C libraries that the static programs carry: the
  # native ones, and those of the arm64 and Windows builds.
  tessaron_owning_package("${CMAKE_CXX_COMPILER}" compiler_package)
  set(tools)
  foreach(package IN ITEMS ${compiler_package} libc6-dev libstdc++-12-dev
                           binutils g++-12-aarch64-linux-gnu
                           libc6-dev-arm64-cross binutils-aarch64-linux-gnu
                           g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
                           binutils-mingw-w64-x86-64 cmake dpkg xz-utils zip)
    tessaron_package_version(${package} version)
    string(APPEND tools "\n ${version}")
  endforeach()

  file(WRITE "${file}"
"Source: tessaron-probe
Version: ${PROJECT_VERSION}
Commit: ${commit}
Source-Date-Epoch: ${TESSARON_SOURCE_DATE_EPOCH}
Build-Origin: ${release}
Build-Architecture: ${architecture}
Compiler: ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}
Build-Type: ${CMAKE_BUILD_TYPE}
Installed-Build-Depends:${tools}
")
endfunction()

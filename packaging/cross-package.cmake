# Builds the package for another machine with a toolchain file and copies it
# into PACKAGE_DIR. Run by the cross_packages target of the package build:
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DTOOLCHAIN=... -DPACKAGE_DIR=...
#         -P packaging/cross-package.cmake
foreach(variable IN ITEMS SOURCE_DIR BINARY_DIR TOOLCHAIN PACKAGE_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "cross-package.cmake needs -D${variable}=...")
  endif()
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR}
          --toolchain ${TOOLCHAIN}
          -DCMAKE_BUILD_TYPE=Release -DTESSARON_WERROR=ON -DBUILD_TESTING=OFF
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --parallel 4
                COMMAND_ERROR_IS_FATAL ANY)
file(GLOB old_packages ${BINARY_DIR}/*.deb ${BINARY_DIR}/*.zip)
if(old_packages)
  file(REMOVE ${old_packages})
endif()
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config CPackConfig.cmake
                WORKING_DIRECTORY ${BINARY_DIR}
                COMMAND_ERROR_IS_FATAL ANY)
file(GLOB packages ${BINARY_DIR}/*.deb ${BINARY_DIR}/*.zip)
if(NOT packages)
  message(FATAL_ERROR "cpack made no package in ${BINARY_DIR}")
endif()
file(COPY ${packages} DESTINATION ${PACKAGE_DIR})

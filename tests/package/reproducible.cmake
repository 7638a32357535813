# Builds the package twice, from scratch, in two build folders of their own,
# and checks that the two are the same bytes: nothing of the build's folder,
# time or order may end up in it.
#
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DBUILD_TYPE=...
#         -DMAINTAINER=... [-DLAUNCHER=...] -P reproducible.cmake

foreach(required SOURCE_DIR WORK_DIR GENERATOR BUILD_TYPE MAINTAINER)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "reproducible.cmake needs -D${required}=...")
  endif()
endforeach()

# Only SOURCE_DATE_EPOCH of the changelog may date the package.
unset(ENV{SOURCE_DATE_EPOCH})

set(packages)
foreach(build one two)
  set(folder ${WORK_DIR}/${build})
  file(REMOVE_RECURSE ${folder})
  set(settings -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DDOMINOES_TESTS=OFF "-DDOMINOES_MAINTAINER=${MAINTAINER}")
  if(LAUNCHER)
    list(APPEND settings -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
  endif()
  foreach(step
      "${CMAKE_COMMAND};-S;${SOURCE_DIR};-B;${folder};-G;${GENERATOR};${settings}"
      "${CMAKE_COMMAND};--build;${folder};--target;dominoes;package_files"
      "${CMAKE_CPACK_COMMAND};--config;${folder}/CPackConfig.cmake;-B;${folder}/package")
    execute_process(COMMAND ${step} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
      message(FATAL_ERROR "build '${build}' failed at: ${step}\n${out}")
    endif()
  endforeach()
  file(GLOB deb ${folder}/package/*.deb)
  list(LENGTH deb count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "build '${build}' made ${count} packages: ${deb}")
  endif()
  list(APPEND packages ${deb})
endforeach()

list(GET packages 0 first)
list(GET packages 1 second)
file(SHA256 ${first} first_hash)
file(SHA256 ${second} second_hash)
if(NOT first_hash STREQUAL second_hash)
  # Where they differ: the listings (names, modes, times) and the checksums.
  foreach(deb ${first} ${second})
    execute_process(COMMAND dpkg-deb --contents ${deb} OUTPUT_VARIABLE listing)
    execute_process(COMMAND dpkg-deb --info ${deb} md5sums OUTPUT_VARIABLE sums)
    string(APPEND report "${deb}:\n${listing}${sums}\n")
  endforeach()
  message(FATAL_ERROR "two builds of the same sources made different packages\n${report}")
endif()
message(STATUS "two builds made the same package, sha256 ${first_hash}")
file(REMOVE_RECURSE ${WORK_DIR})

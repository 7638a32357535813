# The build id (platform/common/build_id.h): a hash of the sources the program
# and its modules are made of and of how they are compiled, so the same
# sources give the same id (a package rebuilt is the same package) and any
# change gives another. build_id_value.h holds it; the object library
# build_id (platform/common/build_id.cpp) is linked straight into the program
# and into each module.
#
# dominoes_build_id(TARGET HEADER_FOLDER): an object library with the id of
# HEADER_FOLDER/build_id_value.h (a test's other build writes its own).

function(dominoes_build_id target header_folder)
  add_library(${target} OBJECT ${PROJECT_SOURCE_DIR}/platform/common/build_id.cpp
                               ${header_folder}/build_id_value.h)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${header_folder})
endfunction()

if(EMSCRIPTEN)
  return()
endif()

set(build_id_folder ${PROJECT_BINARY_DIR}/build_id)
set(build_id_inputs)
foreach(dir world shell render shaders resources platform cmake)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS LIST_DIRECTORIES false
       ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.c ${PROJECT_SOURCE_DIR}/${dir}/*.h
       ${PROJECT_SOURCE_DIR}/${dir}/*.hlsl ${PROJECT_SOURCE_DIR}/${dir}/*.rc ${PROJECT_SOURCE_DIR}/${dir}/*.map
       ${PROJECT_SOURCE_DIR}/${dir}/*.xml ${PROJECT_SOURCE_DIR}/${dir}/*.cmake
       ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
  list(APPEND build_id_inputs ${found})
endforeach()
list(APPEND build_id_inputs ${PROJECT_SOURCE_DIR}/CMakeLists.txt)
list(SORT build_id_inputs)
set(sources_text "")
foreach(file IN LISTS build_id_inputs)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${file})
  string(APPEND sources_text "${relative}\n")
endforeach()
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
# Each rewritten only when it changes, so only a change starts the hash again.
file(CONFIGURE OUTPUT ${build_id_folder}/sources.txt CONTENT "${sources_text}")
set(settings_text "${PROJECT_VERSION}
${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} ${CMAKE_BUILD_TYPE}
${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}
sanitize=${DOMINOES_SANITIZE} layout=${DOMINOES_LAYOUT} hacks=${DOMINOES_HACK_DIR} modules=${DOMINOES_MODULE_DIR}
")
# The flags name the folders (-ffile-prefix-map); where they are is no part of the build.
string(REPLACE "${PROJECT_BINARY_DIR}" "<build>" settings_text "${settings_text}")
string(REPLACE "${PROJECT_SOURCE_DIR}" "<sources>" settings_text "${settings_text}")
file(CONFIGURE OUTPUT ${build_id_folder}/settings.txt CONTENT "${settings_text}")
add_custom_command(
  OUTPUT ${build_id_folder}/build_id_value.h
  COMMAND ${CMAKE_COMMAND} -DSOURCES=${PROJECT_SOURCE_DIR} -DSETTINGS=${build_id_folder}/settings.txt
          -DLIST=${build_id_folder}/sources.txt
          -DOUTPUT=${build_id_folder}/build_id_value.h -P ${PROJECT_SOURCE_DIR}/cmake/WriteBuildId.cmake
  DEPENDS ${build_id_inputs} ${build_id_folder}/settings.txt ${build_id_folder}/sources.txt ${PROJECT_SOURCE_DIR}/cmake/WriteBuildId.cmake
  COMMENT "The build id")
dominoes_build_id(build_id ${build_id_folder})

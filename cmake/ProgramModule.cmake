# dominoes_program_module(TARGET FILE_NAME SOURCE MAP LIBRARY
#                         [BUILD_ID OBJECT_LIBRARY] [OUTPUT_DIRECTORY DIR])
#
# A module the program loads for the modes that need it: FILE_NAME.so, built
# at the top of the build folder beside the program (which looks for it there
# first, then where the package installs it: see platform/program), from
# SOURCE and LIBRARY, showing only what the version script MAP names. It
# carries the build id (cmake/BuildId.cmake), which the program compares
# with its own; a test's other build gives its own id and folder.
function(dominoes_program_module target file_name source map library)
  cmake_parse_arguments(PARSE_ARGV 5 arg "" "BUILD_ID;OUTPUT_DIRECTORY" "")
  if(NOT arg_BUILD_ID)
    set(arg_BUILD_ID build_id)
  endif()
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  endif()
  cmake_path(ABSOLUTE_PATH map BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  add_library(${target} MODULE ${source})
  target_link_libraries(${target} PRIVATE ${library} ${arg_BUILD_ID})
  target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${file_name}
                        LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY}
                        LINK_DEPENDS ${map})
endfunction()

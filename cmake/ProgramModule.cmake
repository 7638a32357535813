# dominoes_program_module(TARGET FILE_NAME SOURCE MAP LIBRARY)
#
# A module the program loads for the modes that need it: FILE_NAME.so, built
# at the top of the build folder beside the program (which looks for it there
# first, then where the package installs it: see platform/program), from
# SOURCE and LIBRARY, showing only what the version script MAP names.
function(dominoes_program_module target file_name source map library)
  add_library(${target} MODULE ${source})
  target_link_libraries(${target} PRIVATE ${library})
  target_link_options(${target} PRIVATE -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/${map} -Wl,--no-undefined)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${file_name}
                        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
                        LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${map})
endfunction()

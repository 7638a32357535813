# Compiles and links with the flags Debian builds its own packages with, as
# `dpkg-buildflags` gives them with every hardening feature on (stack
# protector, _FORTIFY_SOURCE, format checks, full RELRO with immediate
# binding) and the source folder's name mapped away. This build's own folder
# is mapped too, so that two builds of one commit in different folders give
# the same program.
#
# The flags go first, so the build type's optimisation and the project's
# own options still have the last word.

set(debian_flags_default OFF)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS AND NOT DOMINOES_SANITIZE AND NOT EMSCRIPTEN)
  set(debian_flags_default ON)
endif()
option(DOMINOES_DEBIAN_FLAGS "Compile and link with dpkg-buildflags' flags (hardening=+all)" ${debian_flags_default})

if(DOMINOES_DEBIAN_FLAGS)
  if(NOT DPKG_BUILDFLAGS)
    message(FATAL_ERROR "DOMINOES_DEBIAN_FLAGS needs dpkg-buildflags (Debian's dpkg-dev)")
  endif()
  foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE debian_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
  endforeach()
  # The last matching map wins: the build folder may lie in the source folder.
  set(build_folder_map "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
  string(PREPEND CMAKE_C_FLAGS "${debian_CPPFLAGS} ${debian_CFLAGS} ${build_folder_map} ")
  string(PREPEND CMAKE_CXX_FLAGS "${debian_CPPFLAGS} ${debian_CXXFLAGS} ${build_folder_map} ")
  string(PREPEND CMAKE_EXE_LINKER_FLAGS "${debian_LDFLAGS} ")
  string(PREPEND CMAKE_SHARED_LINKER_FLAGS "${debian_LDFLAGS} ")
  string(PREPEND CMAKE_MODULE_LINKER_FLAGS "${debian_LDFLAGS} ")
  message(STATUS "Debian build flags: ${debian_CPPFLAGS} ${debian_CXXFLAGS} ${build_folder_map}; ${debian_LDFLAGS}")
endif()

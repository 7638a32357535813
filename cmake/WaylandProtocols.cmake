# target_wayland_protocols(TARGET <PUBLIC|PRIVATE> DEFINITION...)
#
# Client code for Wayland protocols, made by wayland-scanner at build time
# from each DEFINITION (an XML file: a path, or one relative to Debian's
# wayland-protocols, as "stable/xdg-shell/xdg-shell.xml"): the code goes
# into TARGET, and its headers (NAME-client-protocol.h) into an include
# folder of the target's, PUBLIC or PRIVATE.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
if(NOT WAYLAND_PROTOCOLS_DIR)
  message(FATAL_ERROR "wayland-protocols is missing (scripts/install-deps.sh installs it)")
endif()

function(target_wayland_protocols target visibility)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}-protocols)
  foreach(definition ${ARGN})
    if(NOT IS_ABSOLUTE ${definition})
      set(definition ${WAYLAND_PROTOCOLS_DIR}/${definition})
    endif()
    get_filename_component(name ${definition} NAME_WE)
    add_custom_command(
      OUTPUT ${generated}/${name}-client-protocol.h ${generated}/${name}-protocol.c
      COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}
      COMMAND ${WAYLAND_SCANNER} client-header ${definition} ${generated}/${name}-client-protocol.h
      COMMAND ${WAYLAND_SCANNER} private-code ${definition} ${generated}/${name}-protocol.c
      DEPENDS ${definition}
      COMMENT "wayland-scanner: ${name} for ${target}")
    target_sources(${target} PRIVATE ${generated}/${name}-client-protocol.h ${generated}/${name}-protocol.c)
  endforeach()
  target_include_directories(${target} ${visibility} ${generated})
  target_link_libraries(${target} ${visibility} PkgConfig::WAYLAND_CLIENT)
endfunction()

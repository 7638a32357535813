# Where the installed files go, in the layouts of Debian, Fedora and Arch
# (DOMINOES_LAYOUT); set before the program is built, which finds its modules
# from its own folder.
#
# HACK_DIR is DOMINOES_HACK_DIR: libexec/xscreensaver on Debian and Fedora,
# lib/xscreensaver on Arch. MODULE_DIR is DOMINOES_MODULE_DIR, a folder of the
# program's own among the libraries: lib/<multiarch>/dominoes on Debian,
# lib64/dominoes on Fedora (x86_64), lib/dominoes on Arch. Both relative to
# the prefix, or absolute.

include(GNUInstallDirs)

set(layouts debian fedora arch)
set(DOMINOES_LAYOUT debian CACHE STRING "Whose layout the installed files follow: debian, fedora or arch")
set_property(CACHE DOMINOES_LAYOUT PROPERTY STRINGS ${layouts})
if(NOT DOMINOES_LAYOUT IN_LIST layouts)
  message(FATAL_ERROR "DOMINOES_LAYOUT is '${DOMINOES_LAYOUT}', not one of: ${layouts}")
endif()
if(DOMINOES_LAYOUT STREQUAL arch)
  set(default_hack_dir lib/xscreensaver)
else()
  set(default_hack_dir ${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver)
endif()
set(DOMINOES_HACK_DIR ${default_hack_dir} CACHE STRING
    "The saver's folder, relative to the prefix or absolute (Debian, Fedora: libexec/xscreensaver; Arch: lib/xscreensaver)")
if(DOMINOES_HACK_DIR STREQUAL "")
  message(FATAL_ERROR "DOMINOES_HACK_DIR is empty")
endif()
# The manual page describes a package's system, installed under /usr.
if(IS_ABSOLUTE "${DOMINOES_HACK_DIR}")
  set(packaged_hack "${DOMINOES_HACK_DIR}/dominoes")
else()
  set(packaged_hack "/usr/${DOMINOES_HACK_DIR}/dominoes")
endif()

if(DOMINOES_LAYOUT STREQUAL debian AND CMAKE_LIBRARY_ARCHITECTURE)
  set(default_module_dir lib/${CMAKE_LIBRARY_ARCHITECTURE}/dominoes)
elseif(DOMINOES_LAYOUT STREQUAL fedora AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(default_module_dir lib64/dominoes)
else()
  set(default_module_dir lib/dominoes)
endif()
set(DOMINOES_MODULE_DIR ${default_module_dir} CACHE STRING
    "The program's modules' folder, relative to the prefix or absolute (Debian: lib/<multiarch>/dominoes; Fedora: lib64/dominoes; Arch: lib/dominoes)")
if(DOMINOES_MODULE_DIR STREQUAL "")
  message(FATAL_ERROR "DOMINOES_MODULE_DIR is empty")
endif()
# The way from the program's folder to the modules', so that an install under
# any prefix finds them.
set(module_dir_absolute ${DOMINOES_MODULE_DIR})
set(hack_dir_absolute ${DOMINOES_HACK_DIR})
cmake_path(ABSOLUTE_PATH module_dir_absolute BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX} NORMALIZE)
cmake_path(ABSOLUTE_PATH hack_dir_absolute BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX} NORMALIZE)
cmake_path(RELATIVE_PATH module_dir_absolute BASE_DIRECTORY ${hack_dir_absolute}
           OUTPUT_VARIABLE DOMINOES_MODULES_FROM_PROGRAM)

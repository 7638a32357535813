# The Windows build (cmake/mingw-w64.cmake): dominoes.scr at the top of the
# build folder, a GUI program that needs no MinGW library beside it, and the
# small Windows programs the tests run under Wine.
enable_language(RC)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)
# The runtime libraries (libgcc, libstdc++, winpthread) linked in.
add_link_options(-static)

# Where programs run at build time: Wine, with a prefix of the build's own.
find_program(DOMINOES_WINE64 wine64 PATHS /usr/lib/wine REQUIRED)
set(DOMINOES_WINE_RUN ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-build WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml= ${DOMINOES_WINE64})

add_subdirectory(platform/windows)
add_subdirectory(world)
add_subdirectory(shaders)
add_subdirectory(resources)
add_subdirectory(render)
add_subdirectory(shell)

# The saver: the system's own code under our library.
add_screen_saver(dominoes_scr dominoes ${PROJECT_SOURCE_DIR}/resources/dominoes.rc LIBRARIES shell)
if(DOMINOES_TESTS)
  add_subdirectory(tests/windows)
endif()

# The unit tests built for WebAssembly run under node (the toolchain's emulator): GoogleTest built
# from Debian's source, the real file system reachable, the exit status kept. Tests that start the
# native program, its tools or an X server have no place here.
add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
add_link_options(-sNODERAWFS=1 -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1 -sWASM_ASYNC_COMPILATION=0
  -sENVIRONMENT=node)
set(KORVANE_NATIVE_ONLY_TESTS ".*/test_(desktop|offscreen|hostile_settings|kept_games|safe_write)\\.cpp$")
# The toolchain's own emulator line passes node a flag that this node refuses.
find_program(KORVANE_NODE node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANE_NODE})

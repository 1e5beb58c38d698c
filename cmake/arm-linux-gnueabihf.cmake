# 32-bit ARM (armhf) with Debian's cross compiler and the :armhf libraries; target programs, the
# tests among them, run under qemu's user-mode emulator.
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(PKG_CONFIG_EXECUTABLE arm-linux-gnueabihf-pkg-config CACHE FILEPATH "")
# No -L: the :armhf loader and libraries sit in the host's multiarch folders, where qemu finds them.
# With -L /usr/arm-linux-gnueabihf the cross package's older loader would be paired with the newer
# multiarch libc (found through the host's ld.so.cache), and the pair crashes at a fork or a thread.
find_program(KORVANE_QEMU qemu-arm-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANE_QEMU})

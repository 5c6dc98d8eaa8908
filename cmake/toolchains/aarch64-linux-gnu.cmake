# Cross-builds the suite for AArch64 Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu) and the arm64 libraries of a multiarch installation
# (libgtest-dev:arm64 and the others that tools/setup.sh installs with
# TARGET=aarch64).  ctest runs the test programs under user-mode qemu:
#
#   cmake -S . -B build-aarch64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The arm64 libraries live beside the machine's own, in /usr/lib/aarch64-linux-gnu
# with the shared headers in /usr/include; the library architecture makes CMake
# look there and never in the machine's own library folder.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# ctest, and the test programs that start the orvane command, run the programs
# through user-mode qemu, qemu-aarch64 (see aarch64-run).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/aarch64-run)

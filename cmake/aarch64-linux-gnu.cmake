# Cross-builds vok for arm64 (aarch64) on a Debian machine of another
# architecture, with Debian's cross compiler (g++-aarch64-linux-gnu) and the
# :arm64 packages of the libraries, found under /usr/lib/aarch64-linux-gnu.
# tests/arm64_check builds with it and runs the tests under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# No binfmt handler is assumed: ctest, gtest_discover_tests and the tests
# that start vok put this before each arm64 program; QEMU_CPU chooses the
# processor model. The programs run on the loader and libraries of the
# :arm64 packages (libc6:arm64, libstdc++6:arm64), as on an arm64 Debian.
# Not -L /usr/aarch64-linux-gnu: that loader, of the cross compiler's older
# libc6-arm64-cross, would load libc6:arm64's C library, and a fork of the
# mismatched pair hangs.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L /)

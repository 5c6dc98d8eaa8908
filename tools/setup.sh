#!/usr/bin/env bash
# Installs what the build needs on a Debian machine, if it is missing, and
# configures and builds the suite.
#
#   BUILD_DIR=DIR      the build folder (default ./build)
#   CMAKE_ARGS="..."   more CMake arguments
#   JOBS=N             compile N files at a time (default: one per processor)
#   COMPILER=clang     build with Clang instead of GCC
#   TARGET=aarch64     cross-build for AArch64 with Debian's cross compiler and
#                      the arm64 libraries; ctest then runs the programs under
#                      user-mode qemu
#   BASELINE_TESTS=1   also register the kernel classes' tests on an emulated
#                      x86-64 processor without AVX2 (user-mode qemu), for
#                      ctest -L baseline
set -euo pipefail
cd "$(dirname "$0")/.."

compiler=${COMPILER:-gcc}
target=${TARGET:-native}

packages=(cmake ninja-build pkg-config)
libraries=(libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev libpng-dev)
config=(-DCMAKE_BUILD_TYPE=Release)
case "$compiler" in
  gcc) ;;
  clang)
    [ "$target" = native ] || { echo "setup.sh: COMPILER=clang builds for this machine only" >&2; exit 2; }
    packages+=(clang)
    config+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "setup.sh: COMPILER is gcc or clang" >&2; exit 2 ;;
esac
case "$target" in
  native)
    [ "$compiler" = clang ] || packages+=(g++)
    packages+=("${libraries[@]}") ;;
  aarch64)
    packages+=(g++-aarch64-linux-gnu qemu-user libstdc++6:arm64)
    for lib in "${libraries[@]}"; do packages+=("$lib:arm64"); done
    config+=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake) ;;
  *) echo "setup.sh: TARGET is native or aarch64" >&2; exit 2 ;;
esac

if [ -n "${BASELINE_TESTS:-}" ]; then
  packages+=(qemu-user)
  config+=(-DORVANE_BASELINE_TESTS=ON)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  if [ "$target" = aarch64 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "adding the arm64 architecture" >&2
    $sudo dpkg --add-architecture arm64
  fi
  echo "installing: ${missing[*]}" >&2
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

build_dir=${BUILD_DIR:-build}
# CMAKE_ARGS is split into words on purpose: it holds several arguments.
# shellcheck disable=SC2086
cmake -S . -B "$build_dir" -G Ninja "${config[@]}" ${CMAKE_ARGS:-} >&2
cmake --build "$build_dir" -j"${JOBS:-$(nproc)}" >&2

#!/usr/bin/env bash
# Shared by the README's commands: the Debian packages the project needs, and the build helpers.
set -euo pipefail

QM_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Everything a fresh Debian machine lacks to build, test and play the plug-in.
QM_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    juce-modules-source nlohmann-json3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev
    xvfb xauth xdotool x11-utils imagemagick
    jalv jackd2 sox libjack-jackd2-dev lilv-utils
    g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user googletest
    ardour
)

qm_install_packages()
{
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

qm_jobs()
{
    nproc 2>/dev/null || echo 2
}

# qm_configure <build dir> [extra cmake args...]
qm_configure()
{
    local dir="$1"; shift
    cmake -S "$QM_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
}

# Shared by scripts/build and scripts/test.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

# Installs the Debian packages that are missing when run as root; otherwise
# prints the command that would install them and stops.
ensure_packages() {
    local missing=()
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "Missing packages. Run as root, or install them first:" >&2
        echo "  sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
}

# What building the Linux library, the 32-bit DLL and their tests needs.
BUILD_PACKAGES=(cmake ninja-build g++ make libgtest-dev googletest binutils
                libbenchmark-dev libcli11-dev nlohmann-json3-dev g++-mingw-w64-i686)
# What running the tests adds: the Windows code runs as x86_64 under wine.
# and the fuzz targets need clang's libFuzzer and sanitizers.
TEST_PACKAGES=(g++-mingw-w64-x86-64 wine wine64 clang libclang-rt-14-dev)

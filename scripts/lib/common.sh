# Shared by the project's scripts.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# nproc counts only the cores this process may use (taskset).
JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
source "$ROOT/scripts/lib/children.sh"

# One build or test run at a time in a checkout: they share build/ and
# dist/, and two at once break each other's files. The lock is taken on a
# descriptor that the script's children inherit: a script that one of them
# runs (the test run's build) finds it held through that same descriptor
# and goes on, and the kernel releases it when the last of them ends (after
# a kill, within seconds: lib/children.sh). A second run says once that it
# waits, and for whom.
hold_checkout() {
    local lock="$ROOT/build/.checkout.lock"
    mkdir -p "$ROOT/build"
    local fd="${VESK_CHECKOUT_FD:-}"
    if [[ "$fd" =~ ^[0-9]+$ ]] && [ "/proc/$$/fd/$fd" -ef "$lock" ] && flock -n "$fd"; then
        return 0
    fi
    exec {fd}>>"$lock"
    if ! flock -n "$fd"; then
        # The holder writes its name just after it takes the lock: a moment
        # for it to be there.
        local holder="" tries
        for tries in 1 2 3 4 5 6 7 8 9 10; do
            holder=$(cat "$lock" 2>/dev/null)
            [ -n "$holder" ] && break
            sleep 0.1
        done
        echo "$(basename "$0"): another build or test run is using this checkout (${holder:-holder unknown}); waiting for it"
        # A child, so that a signal ends the wait at once.
        run_long flock "$fd"
    fi
    echo "$(basename "$0"), pid $$, since $(date +%H:%M:%S)" >"$lock"
    export VESK_CHECKOUT_FD=$fd
}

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
        # Another install running on the machine is waited for, not failed on.
        apt-get -o DPkg::Lock::Timeout=900 update -qq
        apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "Missing packages. Run as root, or install them first:" >&2
        echo "  sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
}

# What building the Linux library, both Windows DLLs and their import
# libraries needs (LLVM's dlltool makes the MSVC import libraries), and the
# tool (libxlsxwriter writes its workbooks).
BUILD_PACKAGES=(cmake ninja-build g++ make libgtest-dev googletest binutils
                libbenchmark-dev libcli11-dev nlohmann-json3-dev libxlsxwriter-dev
                g++-mingw-w64-i686 g++-mingw-w64-x86-64 llvm)
# What running the tests adds: wine for the Windows programs, clang and lld
# for libFuzzer, the sanitizers and the MSVC-style host, pkg-config for the
# installed package, Python for the checks of host code and openpyxl to read
# the tool's workbooks back, and rsvg-convert to render its charts; pytest,
# pandas, venv, pip, setuptools and wheel for the Python package and its
# install; Free Pascal, and its sources for a Win64 runtime, to build the
# Delphi unit; Mono to build and run the .NET binding.
TEST_PACKAGES=(wine wine64 clang libclang-rt-14-dev lld pkgconf python3 python3-openpyxl librsvg2-bin
               python3-pytest python3-pandas python3-venv python3-pip python3-setuptools python3-wheel
               fp-compiler fp-utils-3.2.2 fpc-source-3.2.2 mono-mcs mono-runtime)

# Sourced by scripts/demo and scripts/test: installs what building and running Quorvane
# needs from Debian's packages, once (nothing is fetched when everything is present).
#
#   quorvane_install_deps linux            # the Linux build, its tests' basics and the demo
#   quorvane_install_deps linux test       # + the fuzzers' compiler, trayer, gdb (scripts/test)
#   quorvane_install_deps windows          # + the 32-bit Windows build and Wine (--windows)
#   quorvane_install_deps                  # all of them

# The Linux program, its tests and the demo. The resource script is compiled with the
# i686 mingw-w64 windres (a .res file is the same for every target).
quorvane_linux_packages=(
    build-essential cmake pkg-config python3 binutils-mingw-w64-i686
    libcurl4-openssl-dev libtinyxml-dev libboost-thread-dev libsqlite3-dev sqlite3 libssl-dev
    libcairo2-dev libpixman-1-dev libpango1.0-dev libfontconfig-dev fonts-wqy-microhei
    libx11-dev libxext-dev libxrender-dev x11-utils
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xdotool imagemagick curl xcompmgr
)
# What only scripts/test uses besides: clang's libFuzzer, Debian's trayer as a real
# notification area, gdb for the backtraces of a hang.
quorvane_test_packages=(
    clang libclang-rt-dev
    trayer gdb
)
# The Windows program (32-bit) and Wine to prove it: scripts/windows-build, tests/windows;
# debootstrap makes the Debian 13 root of the second Wine (tests/windows/wine-root).
quorvane_windows_packages=(
    g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686 dpkg-dev xz-utils
    wine wine64 wine32:i386 debootstrap
)

quorvane_install_deps() {
    local sets=("$@") wanted=() missing=() set package
    [ ${#sets[@]} -eq 0 ] && sets=(linux test windows)
    for set in "${sets[@]}"; do
        case $set in
            linux) wanted+=("${quorvane_linux_packages[@]}") ;;
            test) wanted+=("${quorvane_test_packages[@]}") ;;
            windows) wanted+=("${quorvane_windows_packages[@]}") ;;
            *) echo "quorvane_install_deps: no package set named $set" >&2; return 2 ;;
        esac
    done
    for package in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # wine32 is an i386 package: the machine takes i386 packages besides its own.
    case " ${missing[*]} " in
        *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 ;;
    esac
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

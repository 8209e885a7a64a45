# Sourced by scripts/test and scripts/demo: installs what building and running Quorvane
# needs from Debian's packages, once (nothing is fetched when everything is present).
quorvane_packages=(
    build-essential cmake pkg-config python3
    g++-mingw-w64-x86-64 mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
    libcurl4-openssl-dev libtinyxml-dev libboost-thread-dev libsqlite3-dev sqlite3 libssl-dev
    libcairo2-dev libpixman-1-dev libpango1.0-dev libfontconfig-dev fonts-wqy-microhei
    libx11-dev libxext-dev libxrender-dev x11-utils
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xdotool imagemagick curl xcompmgr
    clang libclang-rt-dev
    trayer gdb
    # The Windows program (32-bit) and Wine to prove it: scripts/windows-build, tests/windows.
    g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686 dpkg-dev xz-utils
    wine wine64 wine32:i386
)

quorvane_install_deps() {
    local missing=()
    local package
    for package in "${quorvane_packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # wine32 is an i386 package: the machine takes i386 packages besides its own.
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

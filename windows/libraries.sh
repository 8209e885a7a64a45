# Sourced by scripts/windows-build: builds the libraries of the Windows program for the i686
# mingw-w64 toolchain from Debian's own source packages, each into its own folder
#   $QV_WIN_LIBS/<package>-<debian version>-r<recipe>/{include,lib}
# which is kept: a folder that holds a "built" stamp is used as it is. The versions are those
# of the packages the Linux build uses, read from dpkg.
#
# The program's libraries are optimised for size, like the program (windows/CMakeLists.txt
# says why). The C++ ones are not split into function sections: this target's default linker
# script KEEPs every .eh_frame section, and the unwind entries refer to every function of a
# C++ object (inline ones included), so --gc-sections could drop none of them anyway.

# Each library's recipe number: bump it when its recipe below changes, so that kept builds
# of the old recipe are not used.
declare -A QV_WIN_RECIPE=([curl]=2 [tinyxml]=3 [boost_thread]=3 [googletest]=1)
QV_WIN_CC=i686-w64-mingw32-gcc-posix
QV_WIN_CXX=i686-w64-mingw32-g++-posix
QV_WIN_AR=i686-w64-mingw32-ar

# Version of the source package behind an installed binary package.
qv_source_version() {
    dpkg-query -W -f='${source:Version}' "$1"
}

# qv_library_dir <name> <source-package> <binary-package-for-version>
qv_library_dir() {
    echo "$QV_WIN_LIBS/$2-$(qv_source_version "$3")-r${QV_WIN_RECIPE[$1]}"
}

# qv_fetch <source-package> <version> [--download-only]: into $QV_WIN_WORK/src.
qv_fetch() {
    "$QV_WIN_TOP/windows/apt-source" "$QV_WIN_WORK/apt" "$@" 2>&1 | grep -v 'unsandboxed as root' || true
}

# libcurl, static, plain HTTP only: no TLS, no other protocol, no compression library.
# Optimised for size, each function in a section of its own, and without unwind tables: it is
# C, and the program's callbacks let nothing be thrown through its frames, so nothing unwinds
# there; without the tables --gc-sections can drop what the program never calls. Also left
# out are the engines that stay off unless an option the program never sets turns them on:
# cookies (CURLOPT_COOKIEFILE and friends), MIME posts, alt-svc and HSTS caches,
# DNS-over-HTTPS, .netrc (CURLOPT_NETRC), and the option-lookup API. Proxies from the
# environment, their authentication and the threaded resolver stay.
qv_build_curl() {
    local dest=$1 version
    version=$(qv_source_version libcurl4-openssl-dev)
    qv_fetch curl "$version"
    local src="$QV_WIN_WORK/apt/src/curl-${version%%-*}"
    cmake -S "$src" -B "$QV_WIN_WORK/curl" -G "Unix Makefiles" \
        -DCMAKE_TOOLCHAIN_FILE="$QV_WIN_TOP/windows/toolchain-i686.cmake" \
        -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_INSTALL_PREFIX="$dest" \
        -DCMAKE_C_FLAGS="-ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-unwind-tables" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
        -DHTTP_ONLY=ON -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_ALTSVC=ON \
        -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_DOH=ON -DCURL_DISABLE_NETRC=ON \
        -DCURL_DISABLE_GETOPTIONS=ON -DCURL_ENABLE_SSL=OFF -DCURL_USE_OPENSSL=OFF \
        -DCURL_USE_SCHANNEL=OFF -DCURL_WINDOWS_SSPI=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF \
        -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
        -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DCURL_DISABLE_LDAP=ON \
        -DENABLE_UNIX_SOCKETS=OFF -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none >/dev/null
    cmake --build "$QV_WIN_WORK/curl" -j"$QV_WIN_JOBS" >/dev/null
    cmake --install "$QV_WIN_WORK/curl" >/dev/null
}

# TinyXML without its STL interface (no TIXML_USE_STL): the program reads the reply through
# the char* API, and the STL interface's <iostream> and std::istream reading alone bring
# libstdc++'s stream and locale machinery into the exe. Debian's patch enforce-use-stl.patch
# defines TIXML_USE_STL in the header (its shared library is built with it); it is taken back
# out here, and every other patch (the CVE fixes among them) stays applied. tinystr.cpp is
# TinyXML's own string class, used in place of std::string without the STL interface.
qv_build_tinyxml() {
    local dest=$1 version
    version=$(qv_source_version libtinyxml-dev)
    qv_fetch tinyxml "$version"
    local src="$QV_WIN_WORK/apt/src/tinyxml-${version%%-*}"
    "$QV_WIN_TOP/windows/tinyxml-without-stl" "$src"
    mkdir -p "$dest/include" "$dest/lib" "$QV_WIN_WORK/tinyxml"
    cp "$src/tinyxml.h" "$src/tinystr.h" "$dest/include/"
    local objects=() file
    for file in tinyxml tinyxmlerror tinyxmlparser tinystr; do
        "$QV_WIN_CXX" -Os -c -I"$dest/include" "$src/$file.cpp" -o "$QV_WIN_WORK/tinyxml/$file.o"
        objects+=("$QV_WIN_WORK/tinyxml/$file.o")
    done
    "$QV_WIN_AR" rcs "$dest/lib/libtinyxml.a" "${objects[@]}"
}

# Boost.Thread's Windows sources, as a static library. Headers are Debian's installed ones
# (the same source version, patches applied); the orig tarball gives the thread sources
# (Debian patches none of them).
#
# -fno-devirtualize-speculatively keeps libstdc++'s locale and iostream machinery (about
# 800 kB) out of the exe. The linker's map names thread.o as what pulls locale.o,
# locale_init.o, ios.o and sstream-inst.o in, and thread.o's relocations show the path: the
# destructors of the exceptions Boost.Thread throws (wrapexcept<thread_resource_error>,
# wrapexcept<lock_error>, and the bad_alloc_ that boost/exception/detail/exception_ptr.hpp
# constructs statically) release their boost::exception error-info container through a virtual
# call, and GCC guesses its target: error_info_container_impl, the one implementation it can
# see (boost/exception/info.hpp, which thread.cpp reaches through future.hpp). The guessed,
# inlined release() ends in that class's destructor, which refers to its vtable, whose
# diagnostic_information() builds a std::ostringstream: stream, locale and every facet.
# thread.o never constructs an error_info_container_impl (no set_info of a general error_info
# is instantiated in it), so the guess is never taken; without it the destructors make the
# plain virtual call, nothing refers to the vtable, and the chain is gone. A code-generation
# flag only: Boost.Thread's behaviour and its exceptions stay as they are.
qv_build_boost_thread() {
    local dest=$1 version
    version=$(qv_source_version libboost-thread1.74-dev)
    qv_fetch boost1.74 "$version" --download-only
    local tarball
    tarball=$(ls "$QV_WIN_WORK"/apt/src/boost1.74_"${version%%-*}".orig.tar.xz)
    rm -rf "$QV_WIN_WORK/boost" && mkdir -p "$QV_WIN_WORK/boost" "$dest/lib"
    tar -xJf "$tarball" -C "$QV_WIN_WORK/boost" --wildcards '*/libs/thread/src/*'
    local src="$QV_WIN_WORK/boost/boost/libs/thread/src" objects=() file
    for file in win32/thread.cpp win32/thread_primitives.cpp win32/tss_pe.cpp future.cpp; do
        local object="$QV_WIN_WORK/boost/$(basename "$file" .cpp).o"
        "$QV_WIN_CXX" -std=c++20 -Os -fno-devirtualize-speculatively -c \
            -DBOOST_THREAD_BUILD_LIB -DBOOST_THREAD_USE_LIB \
            -DBOOST_THREAD_WIN32 -DWIN32_LEAN_AND_MEAN -idirafter "$QV_WIN_WORK/include-boost" \
            "$src/$file" -o "$object"
        objects+=("$object")
    done
    "$QV_WIN_AR" rcs "$dest/lib/libboost_thread.a" "${objects[@]}"
}

# GoogleTest (with gtest_main) for the layer's conformance tests built for Windows.
qv_build_googletest() {
    local dest=$1 version
    version=$(qv_source_version googletest)
    qv_fetch googletest "$version"
    local src="$QV_WIN_WORK/apt/src/googletest-${version%%-*}"
    cmake -S "$src" -B "$QV_WIN_WORK/googletest" -G "Unix Makefiles" \
        -DCMAKE_TOOLCHAIN_FILE="$QV_WIN_TOP/windows/toolchain-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dest" -DBUILD_GMOCK=ON \
        -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF >/dev/null
    cmake --build "$QV_WIN_WORK/googletest" -j"$QV_WIN_JOBS" >/dev/null
    cmake --install "$QV_WIN_WORK/googletest" >/dev/null
}

# qv_library <name> <source-package> <binary-package>: builds it unless kept; prints its folder.
qv_library() {
    local name=$1 dest
    dest=$(qv_library_dir "$1" "$2" "$3")
    if [ ! -e "$dest/built" ]; then
        echo "windows-build: building $2 $(qv_source_version "$3") for i686" >&2
        rm -rf "$dest"
        "qv_build_$name" "$dest" >&2
        touch "$dest/built"
    fi
    echo "$dest"
}

// The layer's root directory and directory helpers.
#include "kernel32/layer_root.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace win32 {

// An empty variable counts as unset; trailing slashes go, except a lone "/" (so "/srv/q//" becomes
// "/srv/q").
std::string LayerRoot() {
    const char* root = std::getenv("QUORVANE_ROOT");
    std::string path = (root && root[0]) ? root : "/var/lib/quorvane";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Parents come first by recursion; EEXIST is tolerated for a concurrent creator, and the final
// stat rejects a non-directory.
bool MakeDirectories(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash))) return false;
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakePrivateDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info;
    // lstat does not follow links, so a symbolic link fails the check below with EACCES.
    if (lstat(path.c_str(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        errno = EACCES;
        return false;
    }
    if ((info.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

}  // namespace win32

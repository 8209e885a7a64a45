// For tests that run part of themselves as another, ordinary user (nobody, through
// setpriv): what that user must reach goes into a folder made for it under /tmp, never
// under the checkout or the build tree, which may sit inside a private home folder (a
// clone in root's home, mode 0700). The folder holds a copy of the test executable and
// whatever the test puts there; it is removed with the object.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace other_user {

class Folder {
public:
    Folder() {
        char pattern[] = "/tmp/quorvane-other-user-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        path_ = pattern;
        // mkdtemp makes it 0700; the other user reads and runs what lies inside.
        if (chmod(path_.c_str(), 0755) != 0) return;
        std::ifstream in("/proc/self/exe", std::ios::binary);
        std::ofstream out(executable(), std::ios::binary);
        out << in.rdbuf();
        out.close();
        ready_ = in.good() && out.good() && chmod(executable().c_str(), 0755) == 0;
    }
    ~Folder() {
        if (path_.empty()) return;
        const int removed = std::system(("rm -rf '" + path_ + "'").c_str());
        (void)removed;  // a folder left in /tmp harms nothing
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // False when the folder or the copy could not be made (a full /tmp, say).
    bool ready() const { return ready_; }
    const std::string& path() const { return path_; }
    std::string executable() const { return path_ + "/test-program"; }

    // Runs the copy as nobody with `environment` ("NAME=value ..." words put before the
    // command) and returns std::system's status. 126 means that exec was refused (a /tmp
    // mounted noexec, say): the caller skips, saying so. The sanitizers' options are not
    // passed on: their suppression files lie in the checkout, which nobody may not reach, and
    // a sanitizer that cannot read them ends the program.
    int RunAsNobody(const std::string& environment) const {
        const std::string command = "env -u TSAN_OPTIONS -u LSAN_OPTIONS " + environment +
                                    " setpriv --reuid=nobody --regid=nogroup --clear-groups '" + executable() + "'";
        return std::system(command.c_str());
    }

private:
    std::string path_;
    bool ready_ = false;
};

// Whether this run can take another user's role at all.
inline bool Possible() { return geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0; }

}  // namespace other_user

// The file a launch must run, when this process holds it. Internal to the layer.
//
// On Windows a program that keeps its checked package open for reading while denying
// others write and delete access can rely on the launch running exactly what it checked:
// nobody can change, rename or delete the file meanwhile. Linux cannot stop a program
// outside the layer, so the layer keeps the promise the other way round: the launch runs
// the held file itself (through its descriptor, not through whatever the path names now),
// and refuses to run it once anything touched the held file since it was opened (its
// change time moved: a write, a truncation, a rename or an unlink).
#pragma once

#include <sys/stat.h>

#include <string>

namespace win32 {

struct HeldImage {
    int fd = -1;  // a close-on-exec duplicate owned by the caller
    struct stat opened;  // the file as it was when the holding handle opened it
};

// When a file handle of this process opened `path` (as spelled then) for reading and
// shares neither write nor delete access, fills *image and returns true.
bool FindHeldImage(const std::string& path, HeldImage* image);

// Whether a delete or rename of the file or directory at `path` must fail with
// ERROR_SHARING_VIOLATION: a handle of this process has it open without FILE_SHARE_DELETE,
// or a handle of another process of the layer holds it exclusively or without that share.
bool DeleteWouldViolateSharing(const std::string& path);

// Whether the held file is still as it was opened. Async-signal-safe (fstat only), so a
// forked child can ask right before its exec.
bool HeldImageUntouched(const HeldImage& image);

}  // namespace win32

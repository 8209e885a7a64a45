// Where the layer keeps its durable state (the registry store, the list of deletions
// pending until restart): $QUORVANE_ROOT when set, else /var/lib/quorvane. Internal.
#pragma once

#include <string>

namespace win32 {

// The root directory, without a trailing separator. Not created.
std::string LayerRoot();

// Creates the directory and its missing parents (mode 0755); true if it exists as a
// directory afterwards.
bool MakeDirectories(const std::string& path);

// A directory private to the calling user: created with mode 0700 if absent; an existing
// one must be a real directory (not a symbolic link) owned by the user, and is narrowed
// to 0700. False (errno set) when the path is unusable.
bool MakePrivateDirectory(const std::string& path);

}  // namespace win32

// The temporary package file's name, made anew for every install attempt.
#pragma once

struct InstallerContext;

// Sets context->packagePath to the temporary directory (as the system returns it, with
// its trailing separator), 24 random characters of [0-9A-Za-y] and ".exe". When the
// temporary directory is unavailable or does not fit in MAX_PATH characters, the
// path keeps its previous value.
void MakePackagePath(InstallerContext* context);

// The temporary package file's name, made anew for every install attempt.
#pragma once

struct InstallerContext;

// Sets context->packagePath to the temporary directory (as the system returns it, with
// its trailing separator), 24 random characters of [0-9A-Za-y] and ".exe". When the
// temporary directory is unavailable or does not fit in MAX_PATH characters, the
// path keeps its previous value.
void MakePackagePath(InstallerContext* context);

const int kPackageNameLength = 24;

// The 24 characters MakePackagePath draws after seeding the C library's generator with
// `seed` (MakePackagePath seeds it with the time in whole seconds). `name` receives them
// and a terminating NUL.
void DrawPackageName(unsigned seed, char name[kPackageNameLength + 1]);

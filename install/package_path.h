// The package's folder and file name, made anew for every install attempt.
#pragma once

struct InstallerContext;

// Makes this attempt's own folder in the temporary directory (GetAdministratorsTempPath)
// and names the package file in it. The folder has a new name of 12 characters of [0-9a-z]
// from the system's random source, and only administrators can write it (see
// runtime/elevated_process.h): the package, itself an installer that loads DLLs from its
// own folder, runs as administrator from there. The folder is registered for deletion at
// restart as soon as it exists, and held open, checked, in context->packageFolderHandle
// (a handle held for an earlier attempt is closed) until RemoveTemporaryPackage. Sets
// context->packageFolder to it and context->packagePath to the folder, the separator the
// temporary directory uses, 24 random characters of [0-9A-Za-y] and ".exe". Returns false,
// with the paths and the handle as they were, when the temporary directory is unavailable,
// the file's path would not fit in MAX_PATH characters, the folder cannot be made (a name
// already taken included), or what is held under its name is not the folder made (swapped
// for another folder or a link): the attempt then fails before the server is asked.
// Nothing falls back to the temporary directory itself.
bool MakePackagePath(InstallerContext* context);

const int kPackageNameLength = 24;
const int kPackageFolderNameLength = 12;

// The 24 characters MakePackagePath draws after seeding the C library's generator with
// `seed` (MakePackagePath seeds it with the time in whole seconds). `name` receives them
// and a terminating NUL.
void DrawPackageName(unsigned seed, char name[kPackageNameLength + 1]);

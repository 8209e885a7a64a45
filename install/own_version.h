// The installer's own version information: the distribution channel values carried as
// extra strings (Source, Spr) in the version resource of the program's file.
#pragma once

#include <windows.h>

#include <string>

// The text of string value `name` from the version resource of the file of `module`, read
// through the first language and code page its Translation array lists. The result holds
// exactly the number of characters the resource gives for the value, which includes the
// stored terminating NUL ("common_tlupdate" comes back as 16 characters, the last one NUL).
// Returns an empty string when any step fails: no module path, no version resource, no
// translation array, no such value.
std::wstring GetOwnVersionString(const WCHAR* name, HMODULE module);

// GetOwnVersionString of "Source" / "Spr" for the running program's own executable.
std::wstring ReadOwnSource();
std::wstring ReadOwnSpr();

// The installation record: the distribution channel (Spr, Source) of this copy of the
// installer, kept under HKEY_LOCAL_MACHINE\SOFTWARE\norvex\TavloUpdate\.
#pragma once

#include <string>

// The recorded Spr, or an empty string when the key cannot be opened, the value is
// absent, or its data need more than 260 characters.
std::wstring ReadRecordedSpr();

// Writes Spr (only when none is recorded and the version resource has one) and Source
// (the version resource's, or "common_tlupdate"). Failures are ignored.
void WriteInstallRecord();

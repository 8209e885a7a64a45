// One whole fetch: the update query, its reply, the package download and the check.
#pragma once

// The update query, one fixed string of the program.
#define QUORVANE_UPDATE_QUERY_URL \
    "http://" QUORVANE_UPDATE_HOST "/upgrade.php?ver=1.0.1.00000&key=quebrint&type=5&uid="

#include <windows.h>

// Runs the update query, downloads the announced package into installer.packagePath
// and checks its digest. Returns true only when all of that succeeded; the checked
// package is then still open in *checkedPackage (others may read it, not change, rename
// or delete it) for the launch, and the caller closes it. After false it is
// INVALID_HANDLE_VALUE. Sets state 2 (Checking) after a complete download. Stops early,
// returning false, once the state becomes Finished (6), also while the query is still
// waiting for the server.
bool FetchPackage(HANDLE* checkedPackage);

// The query's progress callback: reports nothing, only stops the transfer once the
// state is Finished.
int StopQueryWhenFinished(void* unused, double totalDown, double doneDown, double totalUp, double doneUp);

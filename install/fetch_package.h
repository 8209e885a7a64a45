// One whole fetch: the update query, its reply, the package download and the check.
#pragma once

// The update query, one fixed string of the program.
#define QUORVANE_UPDATE_QUERY_URL \
    "http://" QUORVANE_UPDATE_HOST "/upgrade.php?ver=1.0.1.00000&key=quebrint&type=5&uid="

// Runs the update query, downloads the announced package into installer.packagePath
// and checks its digest. Returns true only when all of that succeeded. Sets state 2
// (Checking) after a complete download. Stops early, returning false, once the state
// becomes Finished (6), also while the query is still waiting for the server.
bool FetchPackage();

// The query's progress callback: reports nothing, only stops the transfer once the
// state is Finished.
int StopQueryWhenFinished(void* unused, double totalDown, double doneDown, double totalUp, double doneUp);

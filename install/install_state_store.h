// The worker's stores of the install state, which never overwrite a cancel.
//
// The window thread may set Finished (6) at any moment; the worker must not replace
// that 6 with a later state of its own. AdvanceState stores `next` with one
// compare-and-exchange that succeeds only while the state is not Finished, so a cancel
// is never lost, whichever thread stores first.
#pragma once

#include <cstdint>

// Stores `next` in installer.state unless it is Finished; true when stored.
bool AdvanceState(int32_t next);

// True when installer.state is Finished (6): the user has cancelled or the run is over.
bool StateIsFinished();

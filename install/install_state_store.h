// The worker's stores of the install state, which never overwrite a cancel.
//
// The window thread may set Finished (6) at any moment; the worker must not replace
// that 6 with a later state of its own. AdvanceState stores `next` only while the state
// is not Finished and reports whether it did. When the context's state field offers a
// compare-exchange (std::atomic) the store is one atomic step and no cancel can be lost.
// On a field with plain loads and stores only, the state is re-checked right before
// the store, which leaves a window of a few instructions between that check and the
// store in which a 6 from the window thread could still be overwritten.
#pragma once

#include <cstdint>

// Stores `next` in installer.state unless it is Finished; true when stored.
bool AdvanceState(int32_t next);

// True when installer.state is Finished (6): the user has cancelled or the run is over.
bool StateIsFinished();

// Stores of the install state that respect a cancel (see the header).
#include "install/install_state_store.h"

#include "context/install_state.h"
#include "context/installer_context.h"

bool AdvanceState(int32_t next) {
    int32_t current = installer.state;
    do {
        if (current == Finished) return false;
    } while (!installer.state.compareExchange(current, next));
    return true;
}

bool StateIsFinished() { return int32_t(installer.state) == Finished; }

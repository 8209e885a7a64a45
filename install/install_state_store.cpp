// Stores of the install state that respect a cancel (see the header).
#include "install/install_state_store.h"

#include "app/installer_context.h"
#include "install/install_state.h"

namespace {

template <typename Field>
bool StoreUnlessFinished(Field& field, int32_t next) {
    if constexpr (requires(Field& f, int32_t& expected) { f.compare_exchange_weak(expected, next); }) {
        int32_t current = field.load();
        do {
            if (current == Finished) return false;
        } while (!field.compare_exchange_weak(current, next));
        return true;
    } else {
        if (int32_t(field) == Finished) return false;
        field = next;
        return true;
    }
}

}  // namespace

bool AdvanceState(int32_t next) { return StoreUnlessFinished(installer.state, next); }

bool StateIsFinished() { return int32_t(installer.state) == Finished; }

// The failing allocator driven by a countdown on the calling thread: "the n-th allocation
// from now fails". EachAllocationFailing runs a call once for each allocation it makes,
// that allocation failing, to show that memory running out at any point of a Win32 call
// gives its documented failure and no exception. Include it, instead of
// failing_allocator.h, in exactly one source file of a test program.
#pragma once

#include <gtest/gtest.h>

#include <new>

#include "support/failing_allocator.h"

namespace allocation {

// 0: nothing armed. Only the thread that armed it is affected.
inline thread_local int countdown = 0;

// Runs call() with its first, second, ... allocation failing until a run makes fewer
// allocations than the one armed (that run must succeed as without the fault). After each
// run that met its failure, failed(result, n) checks the outcome. Fails the test when
// bad_alloc leaves the call.
template <typename Call, typename Failed>
void EachAllocationFailing(const char* what, Call call, Failed failed) {
    for (int n = 1; n < 10000; ++n) {
        countdown = n;
        SetLastError(0xdeadbeef);
        bool threw = false;
        decltype(call()) result{};
        try {
            result = call();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        const bool met = countdown == 0;
        countdown = 0;
        ASSERT_FALSE(threw) << what << ": bad_alloc left the call at its allocation " << n;
        if (!met) return;
        failed(result, n);
    }
    FAIL() << what << ": no run ended without meeting its failure";
}

}  // namespace allocation

bool ShouldFailAllocation() { return allocation::countdown > 0 && --allocation::countdown == 0; }

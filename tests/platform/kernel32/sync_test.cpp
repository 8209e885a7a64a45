// Critical sections, events, global memory and handle validation.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The owner must match each enter with one leave before the section is deleted.
TEST(CriticalSection, IsReentrantForTheOwner) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);  // would deadlock with a plain mutex
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    DeleteCriticalSection(&section);
}

TEST(CriticalSection, ExcludesOtherThreads) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    long counter = 0;  // deliberately not atomic: the section is what protects it
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                EnterCriticalSection(&section);
                // Nesting in every iteration also checks that re-entry by the owner does not let
                // another thread in between.
                EnterCriticalSection(&section);
                ++counter;
                LeaveCriticalSection(&section);
                LeaveCriticalSection(&section);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // 4 threads each add 10000, so any lost update leaves the total below 40000.
    EXPECT_EQ(counter, 40000);
    DeleteCriticalSection(&section);
}

TEST(CriticalSection, HeldAcrossNestedEntryUntilLastLeave) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    // One of the two levels is released, so the section is still owned.
    LeaveCriticalSection(&section);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        EnterCriticalSection(&section);
        entered = true;
        LeaveCriticalSection(&section);
    });
    // The 50 ms give the other thread time to block on the section, and `entered` staying false
    // shows it did not get in.
    Sleep(50);
    EXPECT_FALSE(entered.load()) << "another thread entered while the owner still held one level";
    // This last leave frees the section, so the other thread can enter and finish before join
    // returns.
    LeaveCriticalSection(&section);
    other.join();
    EXPECT_TRUE(entered.load());
    DeleteCriticalSection(&section);
}

TEST(GlobalMemory, FixedZeroInitIsItsOwnPointer) {
    HGLOBAL block = GlobalAlloc(GPTR, 64);
    ASSERT_NE(block, nullptr);
    // GPTR is a fixed, zero-filled block, so the handle is the data pointer itself and locking
    // returns it unchanged.
    EXPECT_EQ(GlobalLock(block), block);
    EXPECT_EQ(GlobalSize(block), 64u);
    auto* bytes = static_cast<unsigned char*>(block);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
    GlobalUnlock(block);
    // GlobalFree returns null on success.
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, MoveableIsReachedThroughLock) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8);
    ASSERT_NE(block, nullptr);
    void* data = GlobalLock(block);
    ASSERT_NE(data, nullptr);
    // A moveable block's handle differs from its data, which is reached only through GlobalLock.
    EXPECT_NE(data, block);
    // Releasing the last lock returns FALSE with ERROR_SUCCESS, which tells it apart from a failed
    // unlock.
    EXPECT_TRUE(GlobalUnlock(block) == FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // Growing a moveable block keeps its handle, and GMEM_ZEROINIT zeroes the added bytes, so byte
    // 4095 reads 0.
    HGLOBAL grown = GlobalReAlloc(block, 4096, GMEM_ZEROINIT);
    EXPECT_EQ(grown, block);
    EXPECT_EQ(GlobalSize(block), 4096u);
    EXPECT_EQ(static_cast<unsigned char*>(GlobalLock(block))[4095], 0);
    GlobalUnlock(block);
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, ForeignPointerIsRefused) {
    int notABlock = 0;
    SetLastError(0xdeadbeef);
    // On failure GlobalFree returns its argument, so getting the same pointer back means nothing
    // was freed.
    EXPECT_EQ(GlobalFree(&notABlock), &notABlock);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalSize(&notABlock), 0u);
}

// Not INVALID_HANDLE_VALUE: on Windows it is also the pseudo-handle of the current process,
// which CloseHandle accepts and WaitForSingleObject waits on.
TEST(Handles, InvalidHandlesAreRefused) {
    // Both null and a made-up value must be refused by every call below.
    for (HANDLE handle : {HANDLE(nullptr), HANDLE(uintptr_t(0x12345678))}) {
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(CloseHandle(handle));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        // WaitForSingleObject reports a bad handle only through its return value, WAIT_FAILED.
        EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(SetEvent(handle));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}

TEST(Event, AManualResetEventStaysSignalledAnAutoResetOneReleasesOneWait) {
    struct Case {
        const char* name;
        BOOL manualReset;
        DWORD secondWait;
    } cases[] = {{"manual reset", TRUE, WAIT_OBJECT_0}, {"auto reset", FALSE, WAIT_TIMEOUT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE event = CreateEventW(nullptr, c.manualReset, FALSE, nullptr);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_TRUE(SetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
        // The first wait consumes an auto-reset signal, so the second times out, while a
        // manual-reset event stays signalled.
        EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
        EXPECT_TRUE(SetEvent(event));
        // ResetEvent clears the signal for both kinds, so the next wait times out.
        EXPECT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_TRUE(CloseHandle(event));
    }
    // An event created already signalled satisfies its first wait without a SetEvent.
    HANDLE initiallySet = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(initiallySet, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(initiallySet);
}

TEST(Event, ASetOnAnotherThreadEndsAWait) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    std::thread setter([event] { SetEvent(event); });
    // The setter may run before or after the wait begins, and the signal persists until a wait
    // consumes it; the 10 s timeout only bounds a hang.
    EXPECT_EQ(WaitForSingleObject(event, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    setter.join();
    CloseHandle(event);
}

TEST(Clock, TickCountAdvancesAcrossSleep) {
    // The tick count moves in steps of up to 16 ms on Windows, and under Wine it is a copy
    // that another process refreshes, which a loaded machine can leave behind for a while:
    // ask only that it has advanced by a step after at most two seconds of 30 ms sleeps.
    DWORD before = GetTickCount();
    DWORD elapsed = 0;
    // The loop stops once 14 ms have passed, or after 66 sleeps of 30 ms, about 1980 ms.
    for (int sleeps = 0; sleeps < 66 && elapsed < 30u - 16u; ++sleeps) {
        Sleep(30);
        elapsed = GetTickCount() - before;
    }
    EXPECT_GE(elapsed, 30u - 16u);
    // The process id is the same as the Unix pid.
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    DWORD mainThread = GetCurrentThreadId();
    DWORD otherThread = 0;
    std::thread([&] { otherThread = GetCurrentThreadId(); }).join();
    // Each thread gets its own id.
    EXPECT_NE(mainThread, otherThread);
}

}  // namespace

// Named mutexes across processes, and mutex ownership within one.
#include <windows.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "child_process.h"

namespace {

// Every process in the first test, the holder and prober children included, opens the same named
// mutex through this one name.
const wchar_t kName[] = L"TavloHot_Quorvane_Test";

// Creates the mutex with initial ownership, reports the last error and holds it until
// killed or until its stdin closes.
child::Role holder("hold-mutex", [](const std::string&) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, kName);
    // The parent reads this single line, so it knows the mutex exists before it creates its own; a
    // first creator should print "handle 0".
    printf("%s %lu\n", mutex ? "handle" : "null", static_cast<unsigned long>(GetLastError()));
    fflush(stdout);
    // Blocks here so the mutex stays owned until the parent kills the process with SIGKILL.
    for (;;) pause();
    return 0;
});

// Reports what a second creator sees, then exits.
child::Role prober("probe-mutex", [](const std::string&) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, kName);
    DWORD error = GetLastError();
    if (!mutex) return 100;
    CloseHandle(mutex);
    // Exit code 1 means the mutex already existed, 0 means this child created it, and 100 means
    // creation failed; the handle is closed before the child exits.
    return error == ERROR_ALREADY_EXISTS ? 1 : 0;
});

TEST(NamedMutex, SecondProcessSeesItAndAKilledHolderReleasesIt) {
    int output = -1;
    pid_t pid = child::Start("hold-mutex", "", &output);
    ASSERT_GT(pid, 0);
    // Waiting for the line ensures the child created the mutex first, so the create below must
    // find it.
    EXPECT_EQ(child::ReadLine(output), "handle 0");

    SetLastError(0xdeadbeef);
    HANDLE mine = CreateMutexW(nullptr, TRUE, kName);
    ASSERT_NE(mine, nullptr) << "the handle is returned even when the mutex exists";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // A zero timeout only polls. WAIT_TIMEOUT shows that ownership stayed with the holder, even
    // though this create asked for initial ownership.
    EXPECT_EQ(WaitForSingleObject(mine, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the holder still owns it";
    EXPECT_TRUE(CloseHandle(mine));

    kill(pid, SIGKILL);
    // The holder never exits by itself, so it is killed and then joined before the name is created
    // again.
    EXPECT_EQ(child::Join(pid), -1);
    close(output);

    SetLastError(0xdeadbeef);
    HANDLE after = CreateMutexW(nullptr, TRUE, kName);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "a crashed holder must not block later starts";
    // The probe sees ERROR_ALREADY_EXISTS because this process still holds `after`.
    EXPECT_EQ(child::Join(child::Start("probe-mutex", "")), 1) << "now this process is the first copy";
    EXPECT_TRUE(CloseHandle(after));
    EXPECT_EQ(child::Join(child::Start("probe-mutex", "")), 0) << "closing the last handle ends the mutex";
}

TEST(NamedMutex, SameProcessAndOtherSessions) {
    HANDLE first = CreateMutexW(nullptr, TRUE, L"Session_Test");
    ASSERT_NE(first, nullptr);
    SetLastError(0xdeadbeef);
    HANDLE second = CreateMutexW(nullptr, FALSE, L"Session_Test");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Each create of an existing name returns a new handle to the same mutex.
    EXPECT_NE(first, second);

    // Another desktop session has its own namespace.
    setenv("DISPLAY", ":4242", 1);
    SetLastError(0xdeadbeef);
    HANDLE other = CreateMutexW(nullptr, TRUE, L"Session_Test");
    // DISPLAY is removed right after the create, so later creates in this process use the default
    // namespace again.
    unsetenv("DISPLAY");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

    SetLastError(0xdeadbeef);
    // A backslash in the name selects a namespace, and an unknown one makes creation fail with
    // ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, L"bad\\namespace"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    for (HANDLE h : {first, second, other}) EXPECT_TRUE(CloseHandle(h));
}

TEST(Mutex, OwnershipIsRecursiveAndPerThread) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
    ASSERT_NE(mutex, nullptr);
    // The creating thread already owns the mutex, so a zero-timeout wait succeeds and raises the
    // recursion count to two.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_OBJECT_0));  // recursion

    DWORD otherWait = 0;
    BOOL otherRelease = TRUE;
    DWORD otherError = 0;
    std::thread([&] {
        // Another thread cannot take the mutex within 20 ms, and its release of a mutex it does
        // not own fails.
        otherWait = WaitForSingleObject(mutex, 20);
        otherRelease = ReleaseMutex(mutex);
        otherError = GetLastError();
    }).join();
    EXPECT_EQ(otherWait, static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(otherRelease);
    EXPECT_EQ(otherError, static_cast<DWORD>(ERROR_NOT_OWNER));

    EXPECT_TRUE(ReleaseMutex(mutex));
    // These two releases match the initial ownership and the recursive wait, so a third release
    // has nothing left to release.
    EXPECT_TRUE(ReleaseMutex(mutex));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(ReleaseMutex(mutex)) << "released more often than taken";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

    std::atomic<DWORD> taken{0};
    std::thread([&] {
        // Once the count reaches zero the mutex is free, so an infinite wait on another thread
        // returns at once.
        taken = WaitForSingleObject(mutex, INFINITE);
        ReleaseMutex(mutex);
    }).join();
    EXPECT_EQ(taken.load(), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(CloseHandle(mutex));
}

}  // namespace

// Memory running out inside kernel32's calls: each one the program makes returns its
// documented failure with ERROR_NOT_ENOUGH_MEMORY instead of letting std::bad_alloc out
// (an exception leaving a Win32 function ends a thread that has no handler for it, and
// RemoveDirectoryW runs in a window procedure), and changes nothing on disk; SetEvent
// wakes its waiters whatever happens. Not a conformance test: the failing allocator
// replaces this program's operator new.
#include <windows.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/allocation_countdown.h"
#include "support/lockstep.h"

namespace {

// A scratch folder of the test's own inside its temporary directory, with names long
// enough that no conversion fits a string's inline buffer.
std::string Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp ? tmp : "/tmp") + "/out-of-memory-scratch-folder";
    mkdir(folder.c_str(), 0700);
    return folder;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

void ExpectOutOfMemory(bool failedAsDocumented, const char* what, int n) {
    EXPECT_TRUE(failedAsDocumented) << what << ": the failure value, allocation " << n;
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError()) << what << ", allocation " << n;
}

// One row per call: set-up, the call, whether its result is the documented failure, and
// what must still hold on disk after a failed run.
struct Case {
    const char* name;
    std::function<void(const std::string& path)> prepare;
    // True: the documented failure. `elsewhere` is another name in the same folder.
    std::function<bool(const std::wstring& path, const std::wstring& elsewhere)> call;
    std::function<bool(const std::string& path)> unchanged;
};

TEST(KernelOutOfMemory, FileCallsFailWithTheirCodeAndChangeNothing) {
    const Case cases[] = {
        {"CreateDirectoryW", [](const std::string&) {},
         [](const std::wstring& path, const std::wstring&) { return CreateDirectoryW(path.c_str(), nullptr) == FALSE; },
         [](const std::string& path) { return !Exists(path); }},
        {"RemoveDirectoryW", [](const std::string& path) { mkdir(path.c_str(), 0700); },
         [](const std::wstring& path, const std::wstring&) { return RemoveDirectoryW(path.c_str()) == FALSE; },
         [](const std::string& path) { return Exists(path); }},
        {"DeleteFileW", [](const std::string& path) { std::ofstream(path) << "kept"; },
         [](const std::wstring& path, const std::wstring&) { return DeleteFileW(path.c_str()) == FALSE; },
         [](const std::string& path) { return Exists(path); }},
        {"GetFileAttributesW", [](const std::string& path) { std::ofstream(path) << "kept"; },
         [](const std::wstring& path, const std::wstring&) { return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; },
         [](const std::string& path) { return Exists(path); }},
        // Telling a missing file from a missing folder looks at the folder's name.
        {"GetFileAttributesW of a missing file", [](const std::string&) {},
         [](const std::wstring& path, const std::wstring&) { return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; },
         [](const std::string& path) { return !Exists(path); }},
        {"MoveFileExW", [](const std::string& path) { std::ofstream(path) << "kept"; },
         [](const std::wstring& path, const std::wstring& elsewhere) {
             return MoveFileExW(path.c_str(), elsewhere.c_str(), 0) == FALSE;
         },
         [](const std::string& path) { return Exists(path) && !Exists(path + "-moved-away"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Scratch() + "/a-name-longer-than-any-inline-buffer";
        c.prepare(path);
        const std::wstring wide = Wide(path);
        const std::wstring elsewhere = Wide(path + "-moved-away");
        allocation::EachAllocationFailing(c.name, [&] { return c.call(wide, elsewhere); }, [&](bool documented, int n) {
            ExpectOutOfMemory(documented, c.name, n);
            EXPECT_TRUE(c.unchanged(path)) << c.name << ": changed on disk, allocation " << n;
        });
        unlink((path + "-moved-away").c_str());
        unlink(path.c_str());
        rmdir(path.c_str());
    }
}

// The other calls of kernel32 the program makes that allocate.
TEST(KernelOutOfMemory, OtherCallsFailWithTheirCode) {
    const std::string path = Scratch() + "/a-file-opened-while-memory-runs-out";
    const std::wstring wide = Wide(path);
    allocation::EachAllocationFailing(
        "CreateFileW",
        [&] { return CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr); },
        [&](HANDLE file, int n) { ExpectOutOfMemory(file == INVALID_HANDLE_VALUE, "CreateFileW", n); });
    unlink(path.c_str());

    struct Row {
        const char* name;
        std::function<HANDLE()> call;  // null: the documented failure
    };
    const Row rows[] = {
        {"CreateEventW", [] { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }},
        {"CreateMutexW named",
         [] { return CreateMutexW(nullptr, TRUE, L"Local\\QuorvaneOutOfMemoryTestMutexWithALongName"); }},
        {"GlobalAlloc", [] { return static_cast<HANDLE>(GlobalAlloc(GMEM_MOVEABLE, 64)); }},
        {"GetModuleHandleW by name", [] { return static_cast<HANDLE>(GetModuleHandleW(L"kernel32_out_of_memory_test")); }},
    };
    for (const Row& row : rows) {
        HANDLE made = nullptr;
        allocation::EachAllocationFailing(row.name, [&] { return made = row.call(); },
                                          [&](HANDLE result, int n) { ExpectOutOfMemory(result == nullptr, row.name, n); });
        EXPECT_NE(nullptr, made) << row.name << " without a failure";
        if (made && std::string(row.name) == "GlobalAlloc") GlobalFree(made);
        else if (made && std::string(row.name).rfind("Create", 0) == 0) CloseHandle(made);
    }

    allocation::EachAllocationFailing(
        "FindResourceW", [] { return FindResourceW(nullptr, L"A_RESOURCE_NAME_LONGER_THAN_ANY_BUFFER", RT_RCDATA); },
        [](HRSRC found, int n) { ExpectOutOfMemory(found == nullptr, "FindResourceW", n); });

    WCHAR buffer[MAX_PATH];
    allocation::EachAllocationFailing("GetTempPathW", [&] { return GetTempPathW(MAX_PATH, buffer); },
                                      [](DWORD length, int n) { ExpectOutOfMemory(length == 0, "GetTempPathW", n); });
    allocation::EachAllocationFailing(
        "MultiByteToWideChar",
        [&] { return MultiByteToWideChar(CP_UTF8, 0, "a text longer than any inline buffer", -1, buffer, MAX_PATH); },
        [](int length, int n) { ExpectOutOfMemory(length == 0, "MultiByteToWideChar", n); });
}

// A waiter on an event that SetEvent wakes while every allocation of the setting thread
// fails: the signal is delivered and the call succeeds.
TEST(KernelOutOfMemory, SetEventWakesItsWaiterWhenMemoryRunsOut) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, event);
    std::atomic<pid_t> waiterId{0};
    std::atomic<DWORD> woken{WAIT_FAILED};
    lockstep::Event returned;
    std::thread waiter([&] {
        waiterId = gettid();
        woken = MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_SENDMESSAGE);
        returned.set();
    });
    // The waiter sleeps in its wait, listening on the event.
    auto sleeping = [&] {
        if (waiterId == 0) return false;
        std::ifstream stat("/proc/self/task/" + std::to_string(waiterId.load()) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'S';
    };
    ASSERT_TRUE(lockstep::Until(sleeping));
    bool threw = false;
    BOOL set = FALSE;
    allocation::countdown = 1;
    try {
        set = SetEvent(event);
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    allocation::countdown = 0;
    EXPECT_FALSE(threw) << "bad_alloc left SetEvent";
    EXPECT_TRUE(set);
    if (!returned.wait()) lockstep::Hung("the waiter's wake-up", __LINE__);
    waiter.join();
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), woken.load());
    CloseHandle(event);
}

}  // namespace

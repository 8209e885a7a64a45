// The registry: names, paths, values and sizes, rights, and the store's safety across
// processes and crashes. Every test works in the scratch root of its test run.
#include <windows.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../kernel32/child_process.h"
#include "kernel32/layer_root.h"
#include "kernel32/wide_string.h"
#include "support/failing_allocator.h"
#include "support/other_user.h"

// Memory running out inside a registry call: when set to n, the n-th C++ allocation of this
// thread from then on fails (operator new below).
thread_local long allocationsBeforeFailure = 0;

namespace {

const wchar_t kRecordKey[] = L"SOFTWARE\\norvex\\TavloUpdate\\";

// The store is one SQLite file under the layer root. StoredBytes and the store tests open it by
// this path to look past the registry API.
std::string StorePath() { return win32::LayerRoot() + "/registry.db"; }

// Each run starts from an empty store.
class FreshStore : public ::testing::Environment {
public:
    // Gives the root its write bits back before deleting, in case an earlier run stopped with it
    // at 0555. Deleting the journal, WAL and shared-memory files as well leaves no earlier log to
    // be replayed into the fresh file.
    void SetUp() override {
        chmod(win32::LayerRoot().c_str(), 0755);
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) unlink((StorePath() + suffix).c_str());
    }
};
// Registered during static initialisation, so gtest runs SetUp once before any test. gtest takes
// ownership of the environment; the pointer is kept only so the registration has somewhere to
// happen.
const auto* freshStore = ::testing::AddGlobalTestEnvironment(new FreshStore);

// Byte size of a string including its terminating NUL. L"abcdef" gives (6 + 1) × sizeof(WCHAR),
// the size RegSetValueExW is given and the size a query reports back.
DWORD SizeOf(const wchar_t* text) { return static_cast<DWORD>((lstrlenW(text) + 1) * sizeof(WCHAR)); }

// Creates or opens below HKEY_LOCAL_MACHINE. A status other than `expected` only records a
// failure, so the helper also works inside threads and lambdas. The caller gets whatever handle
// the call left in `key`.
HKEY Create(const wchar_t* path, REGSAM access, LSTATUS expected = ERROR_SUCCESS, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                     &key, disposition);
    EXPECT_EQ(status, expected) << win32::WideToUtf8(path);
    return key;
}

void SetString(HKEY key, const wchar_t* name, const wchar_t* text) {
    // ASSERT in a void helper returns only from the helper; the calling test carries on after a
    // failed write.
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), SizeOf(text)), ERROR_SUCCESS);
}

// The raw bytes the store holds for a value (read with SQLite directly).
std::string StoredBytes(const char* valueName) {
    // Opened read-only, so a missing store yields an empty string instead of a new file. The query
    // matches the name exactly as stored, with no case folding and no filter by key.
    sqlite3* db = nullptr;
    std::string bytes;
    if (sqlite3_open_v2(StorePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT data FROM vals WHERE name = ?", -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, valueName, -1, SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW)
            bytes.assign(static_cast<const char*>(sqlite3_column_blob(statement, 0)), sqlite3_column_bytes(statement, 0));
        sqlite3_finalize(statement);
    }
    // Called even when the open failed: SQLite may hand back a handle that still needs closing,
    // and closing nullptr does nothing.
    sqlite3_close(db);
    return bytes;
}

TEST(Registry, TheInstallationRecordRoundTrip) {
    DWORD disposition = 0;
    // REG_CREATED_NEW_KEY holds only because FreshStore emptied the store before the run.
    HKEY key = Create(L"SOFTWARE\\norvex\\RoundTrip\\", KEY_WRITE, ERROR_SUCCESS, &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    SetString(key, L"Source", L"common_tlupdate");
    SetString(key, L"Spr", L"热点01");
    RegCloseKey(key);

    // Stored as UTF-16LE with the NUL, exactly the characters given.
    EXPECT_EQ(StoredBytes("Spr"), std::string("\xED\x70\xB9\x70" "0\0" "1\0" "\0\0", 10));

    // Opened again with other letter case and no trailing backslash: both must name the key just
    // created, which the disposition confirms.
    key = Create(L"software\\NORVEX\\roundtrip", KEY_READ, ERROR_SUCCESS, &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    WCHAR buffer[261] = {};
    // Offers 260 WCHARs of a 261-element zeroed buffer, so the last element stays a terminator
    // whatever the call writes.
    DWORD size = 260 * sizeof(WCHAR);
    DWORD type = 0;
    // The value name is given in other case than when it was set.
    ASSERT_EQ(RegQueryValueExW(key, L"SPR", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, SizeOf(L"热点01")) << "sizes are in the caller's WCHAR units";
    EXPECT_STREQ(buffer, L"热点01");
    RegCloseKey(key);
}

TEST(Registry, NamesAreCaseInsensitiveAndPathsFollowTheRules) {
    HKEY base = Create(L"SOFTWARE\\Names", KEY_ALL_ACCESS);
    SetString(base, L"Value", L"first");
    SetString(base, L"VALUE", L"second");  // the same value
    // A non-ASCII value name, read back at the end of the test in upper case to check that case
    // folding reaches beyond ASCII.
    SetString(base, L"Ключ", L"кириллица");
    struct Case {
        const char* name;
        const wchar_t* path;
        LSTATUS status;
        DWORD disposition;
    } cases[] = {
        {"same key, other case", L"software\\names", ERROR_SUCCESS, REG_OPENED_EXISTING_KEY},
        {"trailing backslash ignored", L"SOFTWARE\\NAMES\\", ERROR_SUCCESS, REG_OPENED_EXISTING_KEY},
        {"leading backslash", L"\\SOFTWARE\\Names", ERROR_BAD_PATHNAME, 0},
        {"empty component", L"SOFTWARE\\\\Names", ERROR_BAD_PATHNAME, 0},
        {"component too long", nullptr, ERROR_INVALID_PARAMETER, 0},
        {"non-ASCII case folding", L"SOFTWARE\\Names\\Ärger", ERROR_SUCCESS, REG_CREATED_NEW_KEY},
        {"… finds the same key", L"software\\names\\äRGER", ERROR_SUCCESS, REG_OPENED_EXISTING_KEY},
    };
    // A 256-character component. The "component too long" case has a null path and uses this
    // string, since a temporary cannot be stored in the table.
    std::wstring tooLong = L"SOFTWARE\\" + std::wstring(256, L'k');
    for (const Case& c : cases) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        // Options 0 here, unlike Create's REG_OPTION_NON_VOLATILE; the outcome must not depend on
        // that flag.
        LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, c.path ? c.path : tooLong.c_str(), 0, nullptr, 0,
                                         KEY_ALL_ACCESS, nullptr, &key, &disposition);
        EXPECT_EQ(status, c.status) << c.name;
        // A failed create must leave the out handle null, so callers never close a handle that was
        // never opened.
        if (status != ERROR_SUCCESS) {
            EXPECT_EQ(key, nullptr) << c.name;
            continue;
        }
        EXPECT_EQ(disposition, c.disposition) << c.name;
        RegCloseKey(key);
    }
    WCHAR buffer[32] = {};
    DWORD size = sizeof buffer;
    // "Value" and "VALUE" fold to one name, so the second write replaced the first and the
    // lower-case query sees "second".
    ASSERT_EQ(RegQueryValueExW(base, L"value", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
    EXPECT_STREQ(buffer, L"second");
    size = sizeof buffer;
    ASSERT_EQ(RegQueryValueExW(base, L"КЛЮЧ", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
    EXPECT_STREQ(buffer, L"кириллица");
    RegCloseKey(base);
}

TEST(Registry, QueryResultsFollowTheDocumentedRules) {
    HKEY key = Create(L"SOFTWARE\\Query", KEY_ALL_ACCESS);
    SetString(key, L"Text", L"abcdef");
    const DWORD needed = SizeOf(L"abcdef");
    // The same key opened twice more, with only write and only read rights, so each case checks
    // the rights of the handle it uses, not of the key.
    HKEY writeOnly = Create(L"SOFTWARE\\Query", KEY_WRITE);
    HKEY readOnly = Create(L"SOFTWARE\\Query", KEY_READ);
    WCHAR buffer[16];
    DWORD reserved = 0;
    struct Case {
        const char* name;
        HKEY key;
        const wchar_t* value;
        LPDWORD reserved;
        bool withData;
        DWORD offered;  // ~0u: no size pointer at all
        LSTATUS status;
        DWORD sizeAfter;
    } cases[] = {
        {"fits", key, L"Text", nullptr, true, sizeof buffer, ERROR_SUCCESS, needed},
        {"exactly fits", key, L"text", nullptr, true, needed, ERROR_SUCCESS, needed},
        {"one byte short", key, L"TEXT", nullptr, true, needed - 1, ERROR_MORE_DATA, needed},
        {"size only", key, L"Text", nullptr, false, 0, ERROR_SUCCESS, needed},
        {"missing value", key, L"Missing", nullptr, true, sizeof buffer, ERROR_FILE_NOT_FOUND, sizeof buffer},
        {"data without size", key, L"Text", nullptr, true, ~0u, ERROR_INVALID_PARAMETER, 0},
        {"reserved not NULL", key, L"Text", &reserved, true, sizeof buffer, ERROR_INVALID_PARAMETER, sizeof buffer},
        {"handle without query right", writeOnly, L"Text", nullptr, true, sizeof buffer, ERROR_ACCESS_DENIED, sizeof buffer},
        {"read handle", readOnly, L"Text", nullptr, true, sizeof buffer, ERROR_SUCCESS, needed},
        {"not a key", reinterpret_cast<HKEY>(0x1234), L"Text", nullptr, true, sizeof buffer, ERROR_INVALID_HANDLE, sizeof buffer},
        {"unsupported hive", HKEY_CLASSES_ROOT, L"Text", nullptr, true, sizeof buffer, ERROR_INVALID_HANDLE, sizeof buffer},
    };
    for (const Case& c : cases) {
        // Reset per case: the call writes to size, and the table states what each case must leave
        // in it.
        DWORD size = c.offered;
        DWORD type = 0;
        // `type` is checked only on success or ERROR_MORE_DATA. In the short-buffer case the
        // needed size and the type come back even though no data fit.
        LSTATUS status = RegQueryValueExW(c.key, c.value, c.reserved, &type, c.withData ? reinterpret_cast<BYTE*>(buffer) : nullptr,
                                          c.offered == ~0u ? nullptr : &size);
        EXPECT_EQ(status, c.status) << c.name;
        // Where the call failed for another reason, the offered size must come back untouched.
        // "data without size" passes no pointer, so it has nothing to check.
        if (c.offered != ~0u) {
            EXPECT_EQ(size, c.sizeAfter) << c.name;
        }
        if (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
            EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << c.name;
        }
    }
    // The read-only handle is refused a write as well as the write-only handle being refused a
    // query.
    EXPECT_EQ(RegSetValueExW(readOnly, L"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"x"), SizeOf(L"x")),
              ERROR_ACCESS_DENIED);
    for (HKEY h : {key, writeOnly, readOnly}) EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
    // After its first close the handle is no longer a key, so a second close is treated like any
    // unknown handle.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE) << "closed twice";
}

TEST(Registry, DataAreKeptExactly) {
    HKEY key = Create(L"SOFTWARE\\Exact", KEY_ALL_ACCESS);
    // Two WCHARs and no terminator: a REG_SZ must be kept as given, not extended with a NUL.
    const wchar_t unterminated[] = {L'a', L'b'};
    // The literal's own terminator follows the written "\0\0", and sizeof counts every element, so
    // all of them are stored.
    const wchar_t multi[] = L"one\0two\0\0";
    const wchar_t astral[] = L"\U0001F600x";
    const BYTE binary[] = {0x00, 0xFF, 0x00, 0x10, 0x80};
    // A DWORD is stored as its bytes in memory order, low byte first, as the expected bytes show.
    DWORD dword = 0xDEADBEEF;
    struct Case {
        const char* name;
        DWORD type;
        const void* data;
        DWORD size;
        std::string stored;
    } cases[] = {
        {"string without NUL", REG_SZ, unterminated, sizeof unterminated, std::string("a\0b\0", 4)},
        {"multi-string", REG_MULTI_SZ, multi, sizeof multi, std::string("o\0n\0e\0\0\0t\0w\0o\0\0\0\0\0\0\0", 20)},
        {"surrogate pair", REG_EXPAND_SZ, astral, sizeof astral, std::string("\x3D\xD8\x00\xDEx\0\0\0", 8)},
        {"empty string data", REG_SZ, L"", 0, std::string()},
        {"binary with zeros", REG_BINARY, binary, sizeof binary, std::string(reinterpret_cast<const char*>(binary), 5)},
        {"dword", REG_DWORD, &dword, sizeof dword, std::string("\xEF\xBE\xAD\xDE", 4)},
        {"no data", REG_NONE, nullptr, 0, std::string()},
    };
    // Each case gets its own name v0, v1, … so StoredBytes, which does not filter by key, finds
    // exactly that value.
    int index = 0;
    for (const Case& c : cases) {
        std::string name = "v" + std::to_string(index++);
        std::wstring wideName = win32::Utf8ToWide(name);
        ASSERT_EQ(RegSetValueExW(key, wideName.c_str(), 0, c.type, static_cast<const BYTE*>(c.data), c.size), ERROR_SUCCESS)
            << c.name;
        EXPECT_EQ(StoredBytes(name.c_str()), c.stored) << c.name;
        // Eight spare bytes beyond the data: the query must still report exactly c.size, so
        // nothing such as an added terminator may be counted.
        std::vector<BYTE> back(c.size + 8, 0xAA);
        DWORD size = static_cast<DWORD>(back.size());
        DWORD type = 0;
        ASSERT_EQ(RegQueryValueExW(key, wideName.c_str(), nullptr, &type, back.data(), &size), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        ASSERT_EQ(size, c.size) << c.name;
        // The zero-size cases may have null data, so memcmp is called only when there are bytes to
        // compare.
        EXPECT_EQ(c.size ? memcmp(back.data(), c.data, c.size) : 0, 0) << c.name;
    }
    // Three bytes is not a whole number of WCHARs.
    EXPECT_EQ(RegSetValueExW(key, L"odd", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"ab"), 3), ERROR_INVALID_PARAMETER)
        << "string data must be whole WCHARs";
    // A non-zero size with null data is refused, not read.
    EXPECT_EQ(RegSetValueExW(key, L"null", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
    RegCloseKey(key);
}

TEST(Registry, TheInstallersReadBufferBoundary) {
    HKEY key = Create(kRecordKey, KEY_ALL_ACCESS);
    // The installer offers 260 WCHARs. 259 characters plus the NUL fill it exactly; 260 plus the
    // NUL need 261, so the query reports ERROR_MORE_DATA and a size of 261 × sizeof(WCHAR).
    std::wstring fits(259, L's'), tooLong(260, L'l');
    struct Case {
        const std::wstring* text;
        LSTATUS status;
    } cases[] = {{&fits, ERROR_SUCCESS}, {&tooLong, ERROR_MORE_DATA}};
    for (const Case& c : cases) {
        SetString(key, L"Spr", c.text->c_str());
        WCHAR buffer[261] = {};
        DWORD size = 260 * sizeof(WCHAR);
        EXPECT_EQ(RegQueryValueExW(key, L"Spr", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), c.status)
            << c.text->size() << " characters";
        // Both outcomes report the full size the value needs, counting its NUL.
        EXPECT_EQ(size, (c.text->size() + 1) * sizeof(WCHAR));
    }
    RegCloseKey(key);
}

TEST(Registry, EnumerationAndDeletion) {
    HKEY key = Create(L"SOFTWARE\\Enum", KEY_ALL_ACCESS);
    SetString(key, L"b", L"2");
    SetString(key, L"a", L"1");
    RegCloseKey(Create(L"SOFTWARE\\Enum\\Zeta\\Deep", KEY_READ));
    RegCloseKey(Create(L"SOFTWARE\\Enum\\alpha", KEY_READ));
    WCHAR name[64];
    DWORD length = 64;
    ASSERT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, L"b") << "values come in the order they were set";
    length = 64;
    // Index 2 lies past the two values, so the enumeration ends there.
    EXPECT_EQ(RegEnumValueW(key, 2, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    length = 64;
    // Keys do not follow creation order the way values do: Zeta was made first, yet alpha is index
    // 0. The returned length counts characters without the NUL.
    ASSERT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, L"alpha");
    EXPECT_EQ(length, 5u);
    // Two characters cannot hold "Zeta" and its NUL, so the call reports ERROR_MORE_DATA.
    length = 2;
    EXPECT_EQ(RegEnumKeyExW(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    // The lower-case name finds Zeta; the tree delete removes its Deep subkey with it, which the
    // following open confirms.
    EXPECT_EQ(RegDeleteTreeW(key, L"zeta"), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Enum\\Zeta\\Deep", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    // A handle opened before its key is removed by a tree delete from above stays open, but every
    // write through it reports ERROR_KEY_DELETED.
    HKEY alpha = Create(L"SOFTWARE\\Enum\\alpha", KEY_ALL_ACCESS);
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Enum"), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(alpha, L"x", 0, REG_DWORD, reinterpret_cast<const BYTE*>("abcd"), 4), ERROR_KEY_DELETED)
        << "a handle to a deleted key";
    RegCloseKey(alpha);
    RegCloseKey(key);
}

// Read-only store: the root directory and the database lose their write bits.
class ReadOnlyStore : public ::testing::Test {
protected:
    void SetUp() override {
        // The key and value are written while the store is still writable, so every case below has
        // something to read.
        HKEY key = Create(L"SOFTWARE\\Locked", KEY_ALL_ACCESS);
        SetString(key, L"Kept", L"yes");
        RegCloseKey(key);
        // The file loses its write bits, and so does the directory, so no new file can be made
        // beside the store either.
        ASSERT_EQ(chmod(StorePath().c_str(), 0444), 0);
        ASSERT_EQ(chmod(win32::LayerRoot().c_str(), 0555), 0);
    }
    void TearDown() override {
        // The write bits come back in reverse order, so later tests and the next run's FreshStore
        // can write and unlink.
        chmod(win32::LayerRoot().c_str(), 0755);
        chmod(StorePath().c_str(), 0644);
    }
};

TEST_F(ReadOnlyStore, WritesAreDeniedAndReadsWork) {
    HKEY key = nullptr;
    struct Case {
        const char* name;
        const wchar_t* path;
        REGSAM access;
        LSTATUS status;
    } cases[] = {
        {"open existing for reading", L"SOFTWARE\\Locked", KEY_READ, ERROR_SUCCESS},
        {"open existing for writing", L"SOFTWARE\\Locked", KEY_WRITE, ERROR_ACCESS_DENIED},
        {"reading a missing key would create it", L"SOFTWARE\\Locked\\New", KEY_READ, ERROR_ACCESS_DENIED},
        {"all access", L"SOFTWARE\\Locked", KEY_ALL_ACCESS, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, c.path, 0, nullptr, 0, c.access, nullptr, &key, nullptr), c.status)
            << c.name;
        if (c.status == ERROR_SUCCESS) {
            WCHAR buffer[8] = {};
            DWORD size = sizeof buffer;
            EXPECT_EQ(RegQueryValueExW(key, L"kept", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
            EXPECT_STREQ(buffer, L"yes");
            RegCloseKey(key);
        }
    }
    // A handle opened for writing before the store was locked cannot write either.
    TearDown();
    // Opened while TearDown has the store writable. SetUp then writes Kept again and locks the
    // store with this handle still open.
    HKEY early = Create(L"SOFTWARE\\Locked", KEY_WRITE);
    SetUp();
    EXPECT_EQ(RegSetValueExW(early, L"Kept", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"no"), SizeOf(L"no")),
              ERROR_ACCESS_DENIED);
    RegCloseKey(early);
}

// The same as an ordinary user: writes denied by the file system itself.
child::Role asNobody("registry-as-nobody", [](const std::string&) {
    // Each check returns its own number, so the parent reports which one failed.
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Locked", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_ACCESS_DENIED)
        return 1;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Other", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr) !=
        ERROR_ACCESS_DENIED)
        return 2;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Locked", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return 3;
    WCHAR buffer[8] = {};
    DWORD size = sizeof buffer;
    if (RegQueryValueExW(key, L"Kept", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
        lstrcmpiW(buffer, L"yes") != 0)
        return 4;
    return 0;
});

TEST(RegistryRights, AnOrdinaryUserCannotWriteTheMachineStore) {
    if (!other_user::Possible()) GTEST_SKIP() << "needs root and setpriv";
    // The store nobody reads and the program it runs lie in a folder made for them: the
    // test's own root may sit where nobody cannot reach (a checkout in a private home).
    other_user::Folder folder;
    ASSERT_TRUE(folder.ready()) << "a folder for the other user under /tmp";
    // The store the other user reads is made fresh under the folder, with mode 0755 so that user
    // can read but not write it.
    const std::string root = folder.path() + "/root";
    ASSERT_EQ(0, mkdir(root.c_str(), 0755));
    const std::string ownRoot = win32::LayerRoot();
    // The root variable points at the new folder only while Locked\Kept is seeded for the child to
    // read, and is then set back to the test's own root.
    setenv("QUORVANE_ROOT", root.c_str(), 1);
    HKEY key = Create(L"SOFTWARE\\Locked", KEY_ALL_ACCESS);
    SetString(key, L"Kept", L"yes");
    RegCloseKey(key);
    setenv("QUORVANE_ROOT", ownRoot.c_str(), 1);
    const int status = folder.RunAsNobody("KERNEL32_TEST_ROLE=registry-as-nobody QUORVANE_ROOT='" + root + "'");
    // Exit status 126 is the shell's code for a program that was found but could not be run, so
    // the test is skipped, not failed.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 126) GTEST_SKIP() << "nobody may not run a program in /tmp here";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed check number " << WEXITSTATUS(status);
}

// Writes forever: each round creates "Crash\k<n>\inner" (two keys in one transaction)
// and sets a 64 KiB value whose bytes all equal n % 251.
child::Role crasher("registry-writer", [](const std::string& seed) {
    // The seed only sets the first n; each round writes a new n, so fill bytes differ from round
    // to round.
    const unsigned first = static_cast<unsigned>(std::stoul(seed));
    for (unsigned n = first;; ++n) {
        // Only forty key names, so later rounds overwrite keys that earlier rounds and earlier
        // writers made.
        std::wstring path = L"SOFTWARE\\Crash\\k" + std::to_wstring(n % 40) + L"\\inner";
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return 1;
        std::string data(65536, static_cast<char>(n % 251));
        if (RegSetValueExW(key, L"Blob", 0, REG_BINARY, reinterpret_cast<const BYTE*>(data.data()), 65536) != ERROR_SUCCESS)
            return 2;
        RegCloseKey(key);
        if (n == first) {
            printf("ready\n");  // the parent kills only after a first complete write
            fflush(stdout);
        }
    }
});

TEST(RegistryStore, AWriterKilledMidTransactionLeavesItConsistent) {
    // A fixed seed makes the kill delays the same on every run, so a failing round can be
    // repeated.
    std::mt19937 random(12345);
    int keysSeen = 0;
    for (int round = 0; round < 8; ++round) {
        int output = -1;
        // Seeds 1000 apart give each round's writer its own run of n values.
        pid_t pid = child::Start("registry-writer", std::to_string(round * 1000), &output);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(child::ReadLine(output), "ready");
        close(output);
        // Waits up to 40 ms after the first complete write, so the kill lands at a different point
        // in the write loop each round.
        usleep(random() % 40000);
        kill(pid, SIGKILL);
        EXPECT_EQ(child::Join(pid), -1) << "the writer stopped by itself in round " << round;

        sqlite3* db = nullptr;
        // The check runs on the raw file after each kill, before any registry call touches it. The
        // busy timeout lets it wait up to five seconds for a lock still being released.
        ASSERT_EQ(sqlite3_open_v2(StorePath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "ok") << "round " << round;
        sqlite3_finalize(statement);
        sqlite3_close(db);

        // Every key that exists has its inner key, and every value is whole.
        HKEY crash = nullptr;
        // Skips the per-key checks in a round where the Crash key cannot be opened.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Crash", 0, KEY_READ, &crash) != ERROR_SUCCESS) continue;
        WCHAR name[32];
        for (DWORD i = 0;; ++i) {
            DWORD length = 32;
            if (RegEnumKeyExW(crash, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            ++keysSeen;
            std::wstring inner = std::wstring(L"SOFTWARE\\Crash\\") + name + L"\\inner";
            HKEY key = nullptr;
            ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, inner.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS)
                << win32::WideToUtf8(inner) << ": a key made without its inner key";
            // A whole value is 65536 copies of a single byte from one round. Any byte differing
            // from the first means parts of two writes were mixed.
            std::string data(65536, '\0');
            DWORD size = 65536;
            LSTATUS status = RegQueryValueExW(key, L"Blob", nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size);
            if (status == ERROR_SUCCESS) {
                EXPECT_EQ(size, 65536u);
                EXPECT_EQ(data.find_first_not_of(data[0]), std::string::npos) << "a torn value in round " << round;
            } else {
                // A missing Blob is allowed: an inner key may exist whose value was never written
                // before a kill. A value that is there must be whole.
                EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
            }
            RegCloseKey(key);
        }
        RegCloseKey(crash);
    }
    EXPECT_GT(keysSeen, 0) << "the writers never got to write";
    // The store still takes writes: no lock was left behind.
    HKEY key = Create(L"SOFTWARE\\Crash\\After", KEY_WRITE);
    SetString(key, L"ok", L"yes");
    RegCloseKey(key);
}

TEST(RegistryStore, ConcurrentWritersInThreadsAndProcessesLoseNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads, each with its own handle and 25 names unique to it, give 100 distinct
        // values. Any write lost under contention shows up as a lower count.
        threads.emplace_back([t] {
            HKEY key = Create(L"SOFTWARE\\Concurrent", KEY_ALL_ACCESS);
            for (int i = 0; i < 25; ++i) {
                std::wstring name = L"t" + std::to_wstring(t) + L"_" + std::to_wstring(i);
                DWORD value = static_cast<DWORD>(t * 100 + i);
                EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
                          ERROR_SUCCESS);
            }
            RegCloseKey(key);
        });
    }
    for (auto& thread : threads) thread.join();
    HKEY key = Create(L"SOFTWARE\\Concurrent", KEY_READ);
    DWORD count = 0;
    WCHAR name[32];
    // Counts by enumerating until the first failure, so count ends as the number of values
    // present.
    for (;; ++count) {
        DWORD length = 32;
        if (RegEnumValueW(key, count, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    }
    EXPECT_EQ(count, 100u);
    RegCloseKey(key);
}

// Another process holds a write transaction on the store (with a change not yet committed)
// for as long as the test wants; it prints "holding" once it has the lock.
child::Role holder("registry-holder", [](const std::string&) {
    sqlite3* db = nullptr;
    // Writes straight into the store's keys table in an exclusive transaction that is never
    // committed. The row never becomes visible, but the lock stays held until the process dies.
    if (sqlite3_open_v2(StorePath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 1;
    if (sqlite3_exec(db, "BEGIN EXCLUSIVE; INSERT INTO keys(parent, name, folded) VALUES(1, 'x', 'X');", nullptr,
                     nullptr, nullptr) != SQLITE_OK)
        return 2;
    printf("holding\n");
    fflush(stdout);
    pause();  // until killed
    return 0;
});

// A reader in a fresh process of its own: reports what RegQueryValueExW gave.
child::Role freshReader("registry-fresh-reader", [](const std::string& valueName) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Busy", 0, KEY_READ, &key);
    if (status == ERROR_SUCCESS) {
        WCHAR buffer[16] = {};
        DWORD size = sizeof buffer;
        status = RegQueryValueExW(key, win32::Utf8ToWide(valueName).c_str(), nullptr, nullptr,
                                  reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
    }
    // Prints the status as a decimal number; the parent compares it with "0", the value of
    // ERROR_SUCCESS.
    printf("%ld\n", static_cast<long>(status));
    fflush(stdout);
    return 0;
});

// Size plus modification time to the nanosecond, or "absent": comparing the strings before and
// after the reads shows whether a read wrote to any of the files.
std::string FileState(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return "absent";
    return std::to_string(info.st_size) + "@" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

// A store busy with another process's write: reads go on at once, in this process and in a
// fresh one, and write nothing; a write gives up after a short wait with ERROR_TIMEOUT.
TEST(RegistryStore, ReadersDoNotWaitForAWriterAndWritersGiveUp) {
    HKEY key = Create(L"SOFTWARE\\Busy", KEY_ALL_ACCESS);
    SetString(key, L"kept", L"yes");
    int output = -1;
    pid_t pid = child::Start("registry-holder", "", &output);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(child::ReadLine(output), "holding");

    // The main file and its WAL and shared-memory files; a read that wrote to any of them would
    // change its state.
    const std::string files[] = {StorePath(), StorePath() + "-wal", StorePath() + "-shm"};
    std::vector<std::string> before;
    for (const std::string& file : files) before.push_back(FileState(file));

    WCHAR buffer[8] = {};
    DWORD size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExW(key, L"kept", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
    EXPECT_STREQ(buffer, L"yes");
    int readerOutput = -1;
    pid_t reader = child::Start("registry-fresh-reader", "kept", &readerOutput);
    ASSERT_GT(reader, 0);
    EXPECT_EQ(child::ReadLine(readerOutput), "0") << "a fresh process reads while the store is busy";
    close(readerOutput);
    EXPECT_EQ(child::Join(reader), 0);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i], FileState(files[i])) << files[i] << " was written";

    // A short wait: the call must come back with the documented code within a few seconds,
    // not after a wait as long as a caller's patience.
    const DWORD value = 7;
    const auto started = std::chrono::steady_clock::now();
    // The holder's exclusive lock never goes away on its own, so this write can only end by giving
    // up.
    EXPECT_EQ(RegSetValueExW(key, L"later", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), ERROR_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "the writer waited too long";

    // Killing the holder releases its lock and discards its uncommitted insert, so the same write
    // must now succeed.
    kill(pid, SIGKILL);
    child::Join(pid);
    close(output);
    EXPECT_EQ(RegSetValueExW(key, L"later", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), ERROR_SUCCESS)
        << "the store takes writes again";
    RegCloseKey(key);
}

// Memory that runs out at any allocation inside a call: the call returns an error (no
// exception leaves it), and the store is not left inside a transaction: the next calls of
// this process, and a write from another process, go through.
TEST(RegistryStore, MemoryRunningOutInsideACallLeavesNoTransactionOpen) {
    HKEY key = Create(L"SOFTWARE\\Memory", KEY_ALL_ACCESS);
    const wchar_t text[] = L"channel";
    const DWORD number = 7;
    struct Call {
        const char* name;
        std::function<LSTATUS()> run;
    } calls[] = {
        {"RegSetValueExW (string)",
         [&] { return RegSetValueExW(key, L"Spr", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), SizeOf(text)); }},
        {"RegSetValueExW (number)",
         [&] { return RegSetValueExW(key, L"N", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4); }},
        {"RegQueryValueExW",
         [&] {
             WCHAR buffer[16];
             DWORD size = sizeof buffer;
             return RegQueryValueExW(key, L"Spr", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
         }},
        {"RegCreateKeyExW",
         [&] {
             HKEY inner = nullptr;
             LSTATUS status = RegCreateKeyExW(key, L"Inner\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &inner,
                                              nullptr);
             if (status == ERROR_SUCCESS) RegCloseKey(inner);
             return status;
         }},
    };
    for (const Call& call : calls) {
        // Makes allocation 1, then 2, and so on fail inside the same call, until a run finds no
        // n-th allocation; every allocation point of the call is tried once.
        for (long n = 1;; ++n) {
            SCOPED_TRACE(std::string(call.name) + ", allocation " + std::to_string(n) + " fails");
            allocationsBeforeFailure = n;
            const LSTATUS status = call.run();
            // The counter reaches zero only when the n-th allocation happened. If it is still
            // positive, the call made fewer than n allocations and succeeded normally, which ends
            // the loop.
            const bool failed = allocationsBeforeFailure == 0;
            // Cleared before the follow-up write so that write allocates normally; a leftover
            // count would make it fail as well.
            allocationsBeforeFailure = 0;
            if (!failed) {
                EXPECT_EQ(status, ERROR_SUCCESS);
                break;
            }
            EXPECT_EQ(status, ERROR_NOT_ENOUGH_MEMORY);
            const DWORD after = static_cast<DWORD>(n);
            // If a failed call had left a transaction open in this process, this write, the next
            // one on the same store, would not go through.
            ASSERT_EQ(RegSetValueExW(key, L"after", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&after), 4),
                      ERROR_SUCCESS)
                << "this process's next write";
        }
    }
    int output = -1;
    // A separate process writes to the same key last: a transaction left open in this process
    // would hold the store against it.
    pid_t pid = child::Start("registry-other-writer", "", &output);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(child::ReadLine(output), "0") << "another process's write";
    close(output);
    EXPECT_EQ(child::Join(pid), 0);
    RegCloseKey(key);
}

child::Role otherWriter("registry-other-writer", [](const std::string&) {
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Memory", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    const DWORD value = 1;
    // The write is tried only if the key opened; either way the last status is printed for the
    // parent to compare with "0".
    if (status == ERROR_SUCCESS) status = RegSetValueExW(key, L"other", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    printf("%ld\n", static_cast<long>(status));
    fflush(stdout);
    return 0;
});

// A damaged store: every call reports ERROR_BADDB (not a write failure), in a fresh process.
child::Role damagedStore("registry-damaged", [](const std::string&) {
    HKEY key = nullptr;
    // One open for reading and one for writing, so the parent sees that both report ERROR_BADDB
    // rather than the write turning into a denied or failed write.
    LSTATUS open = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Any", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr);
    LSTATUS write = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Any", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    printf("%ld %ld\n", static_cast<long>(open), static_cast<long>(write));
    fflush(stdout);
    return 0;
});

TEST(RegistryStore, ADamagedStoreReportsBadDb) {
    const std::string saved = StorePath() + ".saved";
    // A copy of the working store, put back by the rename at the end so the later tests keep their
    // store.
    ASSERT_EQ(0, std::system(("cp '" + StorePath() + "' '" + saved + "'").c_str()));
    // Without the WAL and shared-memory files, nothing beside the main file can be used in its
    // place; only the damaged file is read.
    for (const char* suffix : {"-wal", "-shm"}) unlink((StorePath() + suffix).c_str());
    {
        FILE* store = std::fopen(StorePath().c_str(), "wb");
        ASSERT_NE(store, nullptr);
        // 8192 copies of one letter replace the file's whole content, so it no longer begins like
        // a database.
        std::fputs(std::string(8192, 'Z').c_str(), store);
        std::fclose(store);
    }
    int output = -1;
    pid_t pid = child::Start("registry-damaged", "", &output);
    ASSERT_GT(pid, 0);
    const std::string expected = std::to_string(ERROR_BADDB) + " " + std::to_string(ERROR_BADDB);
    EXPECT_EQ(child::ReadLine(output), expected);
    close(output);
    EXPECT_EQ(child::Join(pid), 0);
    // Drops any side files the child's calls left for the damaged file before the saved store
    // returns, so they are not paired with it.
    for (const char* suffix : {"-wal", "-shm"}) unlink((StorePath() + suffix).c_str());
    ASSERT_EQ(0, std::rename(saved.c_str(), StorePath().c_str()));
}

}  // namespace

// Counts down once per call and returns true only on the call that takes the count from 1 to 0.
// With n = 3 the calls give false, false, true. The count then stays at 0, and the > 0 guard keeps
// every later call false.
bool ShouldFailAllocation() { return allocationsBeforeFailure > 0 && --allocationsBeforeFailure == 0; }

// The installation record against the layer's real registry store, one scratch root per
// case. This executable carries the program's resources, so its own version resource
// gives Source "common_tlupdate" and Spr "spr_tlprod_tl_tlrd_tavlo_t001".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "install/install_record.h"

namespace {

// The key under HKEY_LOCAL_MACHINE where the record lives; the helpers below open it directly, so
// each check sees the stored data rather than what the record code reports.
const WCHAR kKey[] = L"SOFTWARE\\norvex\\TavloUpdate\\";
// The Spr from this executable's own version resource, which is expected to be written whenever no
// usable Spr is already recorded.
const std::wstring kOwnSpr = L"spr_tlprod_tl_tlrd_tavlo_t001";

struct StoredString {
    bool present = false;
    DWORD type = 0;
    // The byte count the registry reported, including the terminating NUL.
    DWORD bytes = 0;
    std::wstring text;  // every stored character, NUL included
};

// Gives present=false when the key or value cannot be read. The buffer holds 1024 WCHARs (2048
// bytes), so a longer value fails the query and reads as absent. The text keeps every stored
// character, so "abc" stored with its NUL gives bytes 8 and four characters.
StoredString Query(const WCHAR* name) {
    StoredString out;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
    WCHAR buffer[1024] = {0};
    DWORD bytes = sizeof buffer;
    if (RegQueryValueExW(key, name, nullptr, &out.type, reinterpret_cast<BYTE*>(buffer), &bytes) == ERROR_SUCCESS) {
        out.present = true;
        out.bytes = bytes;
        out.text.assign(buffer, bytes / sizeof(WCHAR));
    }
    RegCloseKey(key);
    return out;
}

// Stores exactly the given characters as REG_SZ and creates the key if needed; the caller adds the
// NUL through WithNul, so the length written is size × 2 bytes.
void Preset(const WCHAR* name, const std::wstring& textWithNul) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(textWithNul.data()),
                                            static_cast<DWORD>(textWithNul.size() * sizeof(WCHAR))));
    RegCloseKey(key);
}

// True only if the key can be opened for reading; this is used to show that no key was created.
bool KeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Appends one L'\0', so "abc" becomes four characters, 8 bytes when stored.
std::wstring WithNul(const std::wstring& text) { return text + L'\0'; }

class InstallRecordTest : public ::testing::Test {
protected:
    // A fresh registry for each case.
    void FreshRoot(const std::string& name) {
        const char* base = std::getenv("QUORVANE_ROOT");
        // base_ is taken from QUORVANE_ROOT only on the first call, so later cases sit beside each
        // other rather than inside the previous case's root.
        if (base_.empty()) base_ = base ? base : "/tmp/install-record-test";
        root_ = base_ + "/" + name;
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        setenv("QUORVANE_ROOT", root_.c_str(), 1);
    }
    // Points QUORVANE_ROOT back at the base so later tests do not use this test's last scratch
    // root.
    void TearDown() override {
        if (!base_.empty()) setenv("QUORVANE_ROOT", base_.c_str(), 1);
    }
    std::string base_, root_;
};

TEST_F(InstallRecordTest, WriteRules) {
    struct Case {
        const char* name;
        const WCHAR* presetSpr;     // null: none
        const WCHAR* presetSource;  // null: none
        std::wstring expectedSpr;
    };
    // 259 characters plus NUL is 260 × 2 = 520 bytes, which is expected to be kept; 260 plus NUL
    // is 522 bytes and is expected to be replaced by kOwnSpr.
    const std::wstring len259(259, L's');
    const std::wstring len260(260, L't');
    const Case cases[] = {
        {"clean machine", nullptr, nullptr, kOwnSpr},
        {"recorded Spr kept, Source overwritten", L"spr_other_channel", L"old_source", L"spr_other_channel"},
        {"empty Spr counts as absent", L"", L"old_source", kOwnSpr},
        {"Spr of 520 bytes with its NUL is read and kept", len259.c_str(), nullptr, len259},
        {"Spr over 520 bytes counts as absent", len260.c_str(), nullptr, kOwnSpr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshRoot("rules-" + std::to_string(n++));
        if (c.presetSpr) Preset(L"Spr", WithNul(c.presetSpr));
        if (c.presetSource) Preset(L"Source", WithNul(c.presetSource));

        WriteInstallRecord();

        // A lower-case name is used here to show that the written value is found regardless of
        // case.
        const StoredString spr = Query(L"spr");  // value names are case-insensitive
        ASSERT_TRUE(spr.present);
        EXPECT_EQ(DWORD(REG_SZ), spr.type);
        EXPECT_EQ(WithNul(c.expectedSpr), spr.text) << "the data end with one NUL, counted in the length";
        EXPECT_EQ((c.expectedSpr.size() + 1) * sizeof(WCHAR), spr.bytes);

        const StoredString source = Query(L"Source");
        ASSERT_TRUE(source.present);
        EXPECT_EQ(DWORD(REG_SZ), source.type);
        EXPECT_EQ(WithNul(L"common_tlupdate"), source.text);
        // "common_tlupdate" is 15 characters plus one NUL: 16 WCHARs, 32 bytes.
        EXPECT_EQ(16 * sizeof(WCHAR), source.bytes);
        // ReadRecordedSpr returns the text without its NUL.
        EXPECT_EQ(c.expectedSpr, ReadRecordedSpr());
    }
}

TEST_F(InstallRecordTest, ReadRecordedSprRules) {
    FreshRoot("read-absent");
    EXPECT_EQ(L"", ReadRecordedSpr());
    FreshRoot("read-long");
    // 300 characters plus NUL is 602 bytes, beyond the 520 that the WriteRules case still reads.
    Preset(L"Spr", WithNul(std::wstring(300, L'x')));
    EXPECT_EQ(L"", ReadRecordedSpr()) << "data that do not fit the buffer count as absent";
    FreshRoot("read-plain");
    Preset(L"Spr", WithNul(L"abc"));
    EXPECT_EQ(L"abc", ReadRecordedSpr());
}

// Where the store may not be written, every write is skipped without a fault and what
// was recorded stays as it was.
TEST_F(InstallRecordTest, WritesWithoutRightsFailQuietly) {
    FreshRoot("read-only");
    Preset(L"Source", WithNul(L"old_source"));
    // Setting the scratch files and root to read-only makes the store unwritable, after Source was
    // preset so its survival can be checked.
    for (const auto& entry : std::filesystem::directory_iterator(root_)) chmod(entry.path().c_str(), 0444);
    chmod(root_.c_str(), 0555);

    WriteInstallRecord();
    EXPECT_EQ(L"", ReadRecordedSpr());
    EXPECT_EQ(WithNul(L"old_source"), Query(L"Source").text);
    EXPECT_FALSE(Query(L"Spr").present);

    // Permissions are restored so the next FreshRoot can delete this root.
    chmod(root_.c_str(), 0755);
    for (const auto& entry : std::filesystem::directory_iterator(root_)) chmod(entry.path().c_str(), 0644);

    // A store that does not exist and may not be created: nothing is made.
    FreshRoot("no-store");
    // The root is made read-only before any key exists, so KeyExists must stay false.
    chmod(root_.c_str(), 0555);
    WriteInstallRecord();
    EXPECT_EQ(L"", ReadRecordedSpr());
    EXPECT_FALSE(KeyExists());
    chmod(root_.c_str(), 0755);
}

}  // namespace

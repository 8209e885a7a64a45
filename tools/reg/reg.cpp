// reg: the registry tool of the layer, for tests, the demo and administrators.
//
//   reg query  <key> [/v <name> | /ve]
//   reg add    <key> [/v <name> | /ve] [/t <type>] [/d <data>] [/f]
//   reg delete <key> [/v <name> | /ve] [/f]
//
// <key> is "HKLM\..." or "HKEY_LOCAL_MACHINE\..." (also HKCU / HKEY_CURRENT_USER). The
// output follows the Windows tool: a query prints a blank line, the key, one line
// "    <name>    <type>    <data>" per value, a blank line, then the subkeys. Exit code 0
// on success, 1 on failure with "ERROR: ..." on stderr. Changes are made without asking
// (as with /f).
#include <windows.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel32/wide_string.h"

namespace {

using win32::Utf8ToWide;
using win32::WideToUtf8;

const char kNotFound[] = "ERROR: The system was unable to find the specified registry key or value.";

// Writes the message and a newline to stderr and returns 1, so callers can write "return
// Fail(...)" and pass the exit code straight back to main.
int Fail(const std::string& message) {
    fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

// Turns a registry status into the user-facing error line and exit code 1; only two codes get
// their own wording, and any other status is printed by number, e.g. status 87 gives "ERROR: The
// operation failed with code 87.".
int FailStatus(LSTATUS status) {
    switch (status) {
    case ERROR_FILE_NOT_FOUND:
        return Fail(kNotFound);
    case ERROR_ACCESS_DENIED:
        return Fail("ERROR: Access is denied.");
    default:
        return Fail("ERROR: The operation failed with code " + std::to_string(status) + ".");
    }
}

// A parsed key argument: the predefined root handle, its long name for output, and the path
// beneath it, where an empty path means the root itself.
struct KeyName {
    HKEY root = nullptr;
    std::wstring rootName;  // long form, for printing
    std::wstring path;      // below the root, without a trailing backslash
};

// Strips trailing backslashes, then splits at the first backslash and matches the root
// case-insensitively against the two supported roots. For example "HKLM\SOFTWARE\X\" gives
// HKEY_LOCAL_MACHINE and "SOFTWARE\X". Any other root, such as "HKCR\X", returns false.
bool ParseKey(const std::string& text, KeyName& key) {
    std::wstring wide = Utf8ToWide(text);
    while (!wide.empty() && wide.back() == L'\\') wide.pop_back();
    size_t slash = wide.find(L'\\');
    std::wstring root = wide.substr(0, slash);
    // With no backslash at all, the whole text is the root and the path is empty.
    key.path = slash == std::wstring::npos ? L"" : wide.substr(slash + 1);
    if (lstrcmpiW(root.c_str(), L"HKLM") == 0 || lstrcmpiW(root.c_str(), L"HKEY_LOCAL_MACHINE") == 0) {
        key.root = HKEY_LOCAL_MACHINE;
        key.rootName = L"HKEY_LOCAL_MACHINE";
        return true;
    }
    if (lstrcmpiW(root.c_str(), L"HKCU") == 0 || lstrcmpiW(root.c_str(), L"HKEY_CURRENT_USER") == 0) {
        key.root = HKEY_CURRENT_USER;
        key.rootName = L"HKEY_CURRENT_USER";
        return true;
    }
    return false;
}

// Joins the long root name and the path exactly as typed, so a query's header echoes the caller's
// spelling and case of the path.
std::wstring FullName(const KeyName& key) { return key.path.empty() ? key.rootName : key.rootName + L"\\" + key.path; }

// Also supplies the spellings that ParseType accepts; a type outside these seven is printed as
// REG_UNKNOWN.
const char* TypeName(DWORD type) {
    switch (type) {
    case REG_NONE:
        return "REG_NONE";
    case REG_SZ:
        return "REG_SZ";
    case REG_EXPAND_SZ:
        return "REG_EXPAND_SZ";
    case REG_BINARY:
        return "REG_BINARY";
    case REG_DWORD:
        return "REG_DWORD";
    case REG_MULTI_SZ:
        return "REG_MULTI_SZ";
    case REG_QWORD:
        return "REG_QWORD";
    default:
        return "REG_UNKNOWN";
    }
}

// Matches the text case-insensitively against the name of each of the seven known types, so
// "reg_dword" is accepted. "REG_UNKNOWN" is not a candidate and fails. On failure, type is left
// unchanged.
bool ParseType(const std::string& text, DWORD& type) {
    for (DWORD candidate : {REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ, REG_QWORD}) {
        if (lstrcmpiW(Utf8ToWide(text).c_str(), Utf8ToWide(TypeName(candidate)).c_str()) == 0) {
            type = candidate;
            return true;
        }
    }
    return false;
}

std::string FormatData(DWORD type, const std::vector<BYTE>& data) {
    char buffer[32];
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        // The byte count is halved into WCHARs, so an odd trailing byte is dropped.
        std::wstring text(reinterpret_cast<const WCHAR*>(data.data()), data.size() / sizeof(WCHAR));
        // Passing c_str stops the conversion at the first NUL, so the stored terminator and
        // anything after it are not printed.
        return WideToUtf8(text.c_str());  // up to the first NUL
    }
    // Trailing NULs are removed and each inner NUL is shown as the two characters "\0". For
    // example, the bytes for "a", NUL, "b", NUL, NUL print as "a\0b", the same form EncodeData
    // accepts.
    case REG_MULTI_SZ: {
        std::wstring text(reinterpret_cast<const WCHAR*>(data.data()), data.size() / sizeof(WCHAR));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        std::string out;
        for (wchar_t c : text) out += c ? WideToUtf8(std::wstring(1, c)) : std::string("\\0");
        return out;
    }
    case REG_DWORD:
        if (data.size() == 4) {
            // Assembles a little-endian value; the top byte is cast to unsigned so that shifting
            // it by 24 cannot reach the sign bit of int. For example, the bytes 1F 00 00 00 print
            // as "0x1f".
            snprintf(buffer, sizeof buffer, "0x%x", data[0] | data[1] << 8 | data[2] << 16 | static_cast<unsigned>(data[3]) << 24);
            return buffer;
        }
        // A DWORD or QWORD of the wrong size falls through to the hex dump below.
        break;
    case REG_QWORD:
        if (data.size() == 8) {
            unsigned long long value = 0;
            // Builds the value from the last byte to the first, so the data is read as
            // little-endian.
            for (int i = 7; i >= 0; --i) value = value << 8 | data[i];
            snprintf(buffer, sizeof buffer, "0x%llx", value);
            return buffer;
        }
        break;
    }
    // Used for REG_BINARY, REG_NONE, unknown types and mis-sized numbers: two uppercase hex digits
    // per byte, so 00 FF 10 prints as "00FF10". Empty data prints as an empty string.
    std::string hex;
    for (BYTE b : data) {
        snprintf(buffer, sizeof buffer, "%02X", b);
        hex += buffer;
    }
    return hex;
}

// Parses /d for the type; false when the text does not fit it.
bool EncodeData(DWORD type, const std::string& text, std::vector<BYTE>& data) {
    data.clear();
    auto append = [&](const void* bytes, size_t size) {
        data.insert(data.end(), static_cast<const BYTE*>(bytes), static_cast<const BYTE*>(bytes) + size);
    };
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        std::wstring wide = Utf8ToWide(text);
        // The terminating NUL is stored with the string, so "dflt" becomes 5 WCHARs, which is 10
        // bytes.
        append(wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
        return true;
    }
    // The two-character sequence "\0" in the text becomes a NUL separator, and two NULs are
    // appended. So "a\0b" is stored as a, NUL, b, NUL, NUL (10 bytes), and empty text as two NULs.
    case REG_MULTI_SZ: {
        std::wstring wide = Utf8ToWide(text), joined;
        for (size_t i = 0; i < wide.size(); ++i) {
            if (wide[i] == L'\\' && i + 1 < wide.size() && wide[i + 1] == L'0') {
                joined.push_back(L'\0');
                ++i;
            } else {
                joined.push_back(wide[i]);
            }
        }
        joined.push_back(L'\0');
        joined.push_back(L'\0');
        append(joined.data(), joined.size() * sizeof(WCHAR));
        return true;
    }
    case REG_DWORD:
    case REG_QWORD: {
        char* end = nullptr;
        errno = 0;
        // Base 0 accepts a "0x" prefix for hex, a leading 0 for octal, and plain decimal
        // otherwise.
        unsigned long long value = strtoull(text.c_str(), &end, 0);
        // Rejects empty text, trailing characters, out-of-range input reported through errno, and
        // a DWORD above 32 bits.
        if (text.empty() || *end || errno || (type == REG_DWORD && value > 0xFFFFFFFFull)) return false;
        // Stores 4 or 8 bytes little-endian, so 0x1F becomes 1F 00 00 00 for a DWORD.
        for (size_t i = 0; i < (type == REG_DWORD ? 4u : 8u); ++i) data.push_back(static_cast<BYTE>(value >> (8 * i)));
        return true;
    }
    default:
        // Other types, such as REG_BINARY and REG_NONE, take pairs of hex digits; an odd length is
        // refused, and empty text gives empty data.
        if (text.size() % 2) return false;
        for (size_t i = 0; i < text.size(); i += 2) {
            char* end = nullptr;
            std::string pair = text.substr(i, 2);
            long value = strtol(pair.c_str(), &end, 16);
            // A pair containing a non-hex character leaves end pointing at that character, so the
            // whole text is refused.
            if (*end) return false;
            data.push_back(static_cast<BYTE>(value));
        }
        return true;
    }
}

// The defaults are REG_SZ and empty data, so "/ve /d dflt" stores a string; an empty value name
// with hasValue set means the key's default value.
struct Options {
    bool hasValue = false;  // /v or /ve given
    std::wstring value;
    DWORD type = REG_SZ;
    std::string data;
};

// Option names are lowercased, but their arguments keep their case. Options that take an argument
// consume the next argv, and one given last without an argument falls to the final branch and
// fails. /t and /d are accepted only when allowData is set, /f is accepted and ignored, and a
// later /v or /ve replaces an earlier one.
bool ParseOptions(int argc, char** argv, int first, Options& options, bool allowData) {
    for (int i = first; i < argc; ++i) {
        std::string option = argv[i];
        for (char& c : option) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (option == "/v" && i + 1 < argc) {
            options.hasValue = true;
            options.value = Utf8ToWide(argv[++i]);
        } else if (option == "/ve") {
            options.hasValue = true;
            options.value.clear();
        } else if (option == "/f") {
        } else if (allowData && option == "/t" && i + 1 < argc) {
            if (!ParseType(argv[++i], options.type)) return false;
        } else if (allowData && option == "/d" && i + 1 < argc) {
            options.data = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

void PrintValue(const std::wstring& name, DWORD type, const std::vector<BYTE>& data) {
    // A value with an empty name is printed as "(Default)".
    printf("    %s    %s    %s\n", name.empty() ? "(Default)" : WideToUtf8(name).c_str(), TypeName(type),
           FormatData(type, data).c_str());
}

// The value's name as it was first spelled (names match case-insensitively).
std::wstring StoredName(const KeyName& name, const std::wstring& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(name.root, name.path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
    std::wstring stored = value;
    for (DWORD index = 0;; ++index) {
        // 16384 WCHARs holds the longest value name the registry allows, together with its
        // terminator.
        WCHAR valueName[16384];
        // The length is reset on each pass because RegEnumValueW overwrites it with the length of
        // the name it returned.
        DWORD length = 16384;
        if (RegEnumValueW(key, index, valueName, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (lstrcmpiW(valueName, value.c_str()) == 0) {
            stored = valueName;
            break;
        }
    }
    RegCloseKey(key);
    return stored;
}

int Query(const KeyName& name, const Options& options) {
    HKEY key = nullptr;
    // Opening the key only for reading means a query never creates a missing key.
    LSTATUS status = RegOpenKeyExW(name.root, name.path.c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) return FailStatus(status);
    std::string out;
    if (options.hasValue) {
        DWORD type = 0, size = 0;
        // The first call passes no buffer and only learns the type and size; the second call fills
        // a buffer of that size.
        status = RegQueryValueExW(key, options.value.c_str(), nullptr, &type, nullptr, &size);
        std::vector<BYTE> data(size);
        if (status == ERROR_SUCCESS)
            status = RegQueryValueExW(key, options.value.c_str(), nullptr, &type, data.data(), &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS) return FailStatus(status);
        // The second call stores the size it actually wrote, so the buffer is trimmed to that
        // size.
        data.resize(size);
        // The key is already closed here; StoredName opens it again to recover the value's stored
        // spelling, so "/v spr" prints "Spr".
        printf("\n%s\n", WideToUtf8(FullName(name)).c_str());
        PrintValue(StoredName(name, options.value), type, data);
        printf("\n");
        return 0;
    }
    printf("\n%s\n", WideToUtf8(FullName(name)).c_str());
    for (DWORD index = 0;; ++index) {
        WCHAR valueName[16384];
        DWORD length = 16384, type = 0, size = 0;
        // Each value is read twice, first for its size and then for its data; any failure,
        // including running out of values, ends the listing.
        if (RegEnumValueW(key, index, valueName, &length, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        std::vector<BYTE> data(size);
        // The first call replaced the length with the name's length, so it is reset before the
        // second call.
        length = 16384;
        if (RegEnumValueW(key, index, valueName, &length, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
        data.resize(size);
        PrintValue(valueName, type, data);
    }
    printf("\n");
    // Subkeys follow the blank line, each printed as its full path; 256 WCHARs holds the longest
    // key name plus its terminator.
    for (DWORD index = 0;; ++index) {
        WCHAR subkey[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, index, subkey, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        printf("%s\\%s\n", WideToUtf8(FullName(name)).c_str(), WideToUtf8(subkey).c_str());
    }
    RegCloseKey(key);
    return 0;
}

int Add(const KeyName& name, const Options& options) {
    std::vector<BYTE> data;
    // The data is encoded before the key is touched, so invalid data leaves the registry
    // unchanged.
    if (options.hasValue && !EncodeData(options.type, options.data, data))
        return Fail("ERROR: Invalid data for the type " + std::string(TypeName(options.type)) + ".");
    HKEY key = nullptr;
    // Opens the key if it already exists and creates it otherwise; without /v or /ve, creating the
    // key is all that add does.
    LSTATUS status = RegCreateKeyExW(name.root, name.path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return FailStatus(status);
    if (options.hasValue)
        status = RegSetValueExW(key, options.value.c_str(), 0, options.type, data.data(), static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return FailStatus(status);
    printf("The operation completed successfully.\n");
    return 0;
}

// A missing key and a missing value both come back as ERROR_FILE_NOT_FOUND and print the same
// not-found error.
int Delete(const KeyName& name, const Options& options) {
    LSTATUS status;
    if (options.hasValue) {
        HKEY key = nullptr;
        status = RegOpenKeyExW(name.root, name.path.c_str(), 0, KEY_SET_VALUE, &key);
        if (status == ERROR_SUCCESS) {
            status = RegDeleteValueW(key, options.value.c_str());
            RegCloseKey(key);
        }
    } else {
        // A bare root is refused rather than having its whole tree deleted.
        if (name.path.empty()) return Fail("ERROR: Invalid key name.");
        // Removes the key together with all of its subkeys and values.
        status = RegDeleteTreeW(name.root, name.path.c_str());
    }
    if (status != ERROR_SUCCESS) return FailStatus(status);
    printf("The operation completed successfully.\n");
    return 0;
}

int Usage() {
    // The usage text goes to stderr with exit code 1, like every other failure.
    return Fail(
        "ERROR: Invalid syntax.\n"
        "usage: reg query  <key> [/v <name> | /ve]\n"
        "       reg add    <key> [/v <name> | /ve] [/t <type>] [/d <data>] [/f]\n"
        "       reg delete <key> [/v <name> | /ve] [/f]");
}

}  // namespace

int main(int argc, char** argv) {
    // A command and a key are both required, so fewer than two arguments prints the usage.
    if (argc < 3) return Usage();
    std::string command = argv[1];
    // The command is matched case-insensitively, so "QUERY" also works.
    for (char& c : command) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    KeyName name;
    // The key is parsed before the options and the command, so a bad root fails even with an
    // unknown command.
    if (!ParseKey(argv[2], name)) return Fail("ERROR: Invalid key name.");
    Options options;
    // Only add may take /t and /d; passing either to query or delete prints the usage.
    if (!ParseOptions(argc, argv, 3, options, command == "add")) return Usage();
    if (command == "query") return Query(name, options);
    if (command == "add") return Add(name, options);
    if (command == "delete") return Delete(name, options);
    // An unknown command is reported only after its key and options have parsed.
    return Usage();
}

// RegisterWindowMessageW: message numbers agreed on by name.
//
// The same name (compared without regard to case) always gives the same number, from
// 0xC000 to 0xFFFF; numbers are handed out in order and never reused. The layer's own
// shell registers its broadcasts (such as "TaskbarCreated") through the same table, so
// a program and the shell agree on the number as they do on Windows.
#include <windows.h>

#include <cwctype>
#include <map>
#include <mutex>
#include <string>

namespace {

const UINT kFirstRegistered = 0xC000;
const UINT kLastRegistered = 0xFFFF;

struct Registry {
    std::mutex mutex;
    std::map<std::wstring, UINT> numbers;
    UINT next = kFirstRegistered;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry();
    return *registry;
}

std::wstring Folded(LPCWSTR name) {
    std::wstring folded;
    for (const WCHAR* c = name; *c != 0; ++c) folded.push_back(static_cast<WCHAR>(std::towupper(*c)));
    return folded;
}

}  // namespace

// 0 with ERROR_INVALID_PARAMETER for a NULL or empty name, 0 with
// ERROR_NOT_ENOUGH_MEMORY when all 16384 numbers are taken.
extern "C" UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString) {
    if (lpString == nullptr || lpString[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Registry& registry = TheRegistry();
    std::wstring key = Folded(lpString);
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.numbers.find(key);
    if (it != registry.numbers.end()) return it->second;
    if (registry.next > kLastRegistered) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    UINT number = registry.next++;
    registry.numbers.emplace(std::move(key), number);
    return number;
}

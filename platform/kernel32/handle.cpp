// Kernel handle table, CloseHandle and WaitForSingleObject.
#include "kernel32/handle.h"

#include <mutex>
#include <unordered_map>

namespace win32 {
namespace {

// All access goes through `lock`; each open handle value keys a shared reference to its object, so
// several handles may share one object.
struct Table {
    std::mutex lock;
    std::unordered_map<ULONG_PTR, std::shared_ptr<KernelObject>> objects;
    // Starting at 0x1000 and stepping by four keeps every value nonzero and a multiple of four, so
    // none is NULL or INVALID_HANDLE_VALUE until the counter wraps.
    ULONG_PTR next = 0x1000;
};

Table& TheTable() {
    static Table* table = new Table;  // never destroyed: handles may be closed during exit
    return *table;
}

}  // namespace

DWORD KernelObject::Wait(DWORD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    ULONG_PTR value = table.next;
    table.next += 4;  // handle values are multiples of four, as on Windows
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

// Hands back a copy of the shared reference, so the object outlives a CloseHandle from another
// thread while the caller still uses it.
std::shared_ptr<KernelObject> FindHandle(HANDLE handle) {
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<ULONG_PTR>(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> object;  // released outside the table lock
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<ULONG_PTR>(handle));
    if (it == table.objects.end()) return false;
    // Declared before the guard, `object` is destroyed after the unlock, so the object's
    // destructor never runs under the table lock.
    object = std::move(it->second);
    table.objects.erase(it);
    return true;
}

}  // namespace win32

extern "C" BOOL WINAPI CloseHandle(HANDLE hObject) {
    if (!win32::RemoveHandle(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    std::shared_ptr<win32::KernelObject> object = win32::FindHandle(hHandle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->Wait(dwMilliseconds);
}

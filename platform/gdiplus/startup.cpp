// GdiplusStartup / GdiplusShutdown and the library's allocator.
//
// Start-ups nest: each returns its own token, and the library is up while any token is
// outstanding. Without a background thread of our own, the notification hooks handed
// out for SuppressBackgroundThread have no work to do.
#include "gdiplus/internal.h"

#include <cstdlib>
#include <set>

// The system's fontconfig loses a few bytes while it parses its configuration files, once
// per process (stacks through it cannot be unwound to tell that apart), so the leak checker
// skips allocations made inside fontconfig. The layer's own fontconfig objects are few and
// freed in the one function that makes them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Pango sorts font sets on a worker thread of its own and hands shaping data between
// threads through GLib's atomics, which ThreadSanitizer cannot see in these uninstrumented
// libraries; their internal hand-overs are not races of the layer.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libharfbuzz.so\n"
           "race:libpango-1.0.so\n"
           "race:libpangoft2-1.0.so\n"
           "race:libfontconfig.so\n"
           "race:libglib-2.0.so\n";
}

namespace gdiplus {
namespace {

struct Library {
    std::mutex lock;
    std::set<ULONG_PTR> tokens;
    ULONG_PTR nextToken = 1;
    std::atomic<bool> started{false};
};

Library& TheLibrary() {
    static Library* library = new Library;
    return *library;
}

Status WINAPI NotificationHook(ULONG_PTR* token) {
    if (!token) return Gdiplus::InvalidParameter;
    *token = 1;
    return Gdiplus::Ok;
}

VOID WINAPI NotificationUnhook(ULONG_PTR) {}

}  // namespace

bool IsStarted() { return TheLibrary().started.load(std::memory_order_acquire); }

}  // namespace gdiplus

namespace Gdiplus {

extern "C" Status WINAPI GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                                        GdiplusStartupOutput* output) {
    if (!token || !input) return InvalidParameter;
    if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
    if (input->SuppressBackgroundThread && !output) return InvalidParameter;
    if (output) {
        output->NotificationHook = gdiplus::NotificationHook;
        output->NotificationUnhook = gdiplus::NotificationUnhook;
    }
    gdiplus::Library& library = gdiplus::TheLibrary();
    std::lock_guard<std::mutex> guard(library.lock);
    *token = library.nextToken++;
    library.tokens.insert(*token);
    library.started.store(true, std::memory_order_release);
    return Ok;
}

extern "C" VOID WINAPI GdiplusShutdown(ULONG_PTR token) {
    gdiplus::Library& library = gdiplus::TheLibrary();
    std::lock_guard<std::mutex> guard(library.lock);
    if (library.tokens.erase(token) == 0 || !library.tokens.empty()) return;
    library.started.store(false, std::memory_order_release);
    gdiplus::ReleaseTextCaches();
    gdiplus::ReleaseDCSurfaces();
}

namespace DllExports {

extern "C" void* WINGDIPAPI GdipAlloc(size_t size) { return std::malloc(size ? size : 1); }

extern "C" void WINGDIPAPI GdipFree(void* ptr) { std::free(ptr); }

}  // namespace DllExports
}  // namespace Gdiplus

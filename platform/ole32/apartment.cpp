// CoInitializeEx and CoUninitialize: which concurrency model a thread entered, and how often.
//
// The layer has no COM objects that care about apartments, so there is nothing to marshal;
// what a caller can observe is kept exactly: the counting, the results, and that a thread
// cannot change its model until it has uninitialised as often as it initialised.
#include <windows.h>
#include <objbase.h>

namespace {

struct ThreadApartment {
    unsigned count = 0;
    bool apartmentThreaded = false;
};

thread_local ThreadApartment apartment;

}  // namespace

extern "C" HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
    const DWORD known = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;
    if (pvReserved != nullptr || (dwCoInit & ~known)) return E_INVALIDARG;
    const bool apartmentThreaded = (dwCoInit & COINIT_APARTMENTTHREADED) != 0;
    if (apartment.count != 0 && apartment.apartmentThreaded != apartmentThreaded) return RPC_E_CHANGED_MODE;
    apartment.apartmentThreaded = apartmentThreaded;
    return apartment.count++ == 0 ? S_OK : S_FALSE;
}

extern "C" void WINAPI CoUninitialize(void) {
    if (apartment.count != 0) --apartment.count;
}

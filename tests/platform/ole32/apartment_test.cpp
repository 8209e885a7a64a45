// CoInitializeEx and CoUninitialize: the counting per thread and the concurrency model.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Apartment, CountsPerThreadAndKeepsItsModelUntilTheLastUninitialise) {
    const DWORD apartmentThreaded = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE;
    EXPECT_EQ(S_OK, CoInitializeEx(nullptr, apartmentThreaded));
    // A second call on the same thread with the same model returns S_FALSE but still counts, so
    // this thread now needs two CoUninitialize calls.
    EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    // A call rejected with RPC_E_CHANGED_MODE adds nothing to the count: only the S_OK and S_FALSE
    // above are undone by the two CoUninitialize calls below.
    EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    HRESULT elsewhere = E_INVALIDARG;
    std::thread([&] {
        // The new thread has no apartment yet, so it may enter the multithreaded one.
        elsewhere = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CoUninitialize();
    }).join();
    EXPECT_EQ(S_OK, elsewhere) << "another thread chooses its own";
    CoUninitialize();
    EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_MULTITHREADED)) << "one initialisation is left";
    CoUninitialize();
    EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED)) << "all undone";
    CoUninitialize();
}

}  // namespace

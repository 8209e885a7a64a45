// CPU share of an idle window thread whose only work is a 30 ms timer with a callback,
// measured with getrusage over about ten seconds (first argument: seconds). The goal is
// well under 1 % of one core: the thread sleeps until the next timer is due.
#include <windows.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

long ticks = 0;
std::chrono::steady_clock::time_point end;

void CALLBACK Tick(HWND hwnd, UINT, UINT_PTR, DWORD) {
    ++ticks;
    if (std::chrono::steady_clock::now() >= end) PostQuitMessage(0);
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"BenchIdle";
    RegisterClassExW(&wc);
    HWND hwnd = CreateWindowExW(WS_EX_LAYERED, L"BenchIdle", L"", WS_POPUP, 0, 0, 580, 380, nullptr, nullptr, nullptr,
                                nullptr);
    if (hwnd == nullptr) return 1;

    double cpuStart = CpuSeconds();
    auto start = std::chrono::steady_clock::now();
    end = start + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    SetTimer(hwnd, 1, 30, Tick);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    KillTimer(hwnd, 1);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpu = CpuSeconds() - cpuStart;
    std::printf("idle 30 ms timer: %.1f s wall, %ld ticks (%.1f per second), CPU %.4f s = %.3f %% of one core\n",
                wall, ticks, ticks / wall, cpu, 100.0 * cpu / wall);
    DestroyWindow(hwnd);
    return 0;
}

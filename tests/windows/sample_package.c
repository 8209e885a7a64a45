/* The package the update server serves in the Wine tests: a tiny Windows program.
 * Appends its command line (what follows the program's name, UTF-8, one line) to the file
 * named by QUORVANE_SAMPLE_LOG, waits QUORVANE_SAMPLE_DELAY_MS milliseconds when set, and
 * exits with the code in QUORVANE_SAMPLE_EXIT (default 0). */
#include <windows.h>

#include <stdlib.h>

static DWORD EnvNumber(const WCHAR* name, DWORD fallback) {
    WCHAR text[32];
    DWORD length = GetEnvironmentVariableW(name, text, 32);
    if (length == 0 || length >= 32) return fallback;
    return (DWORD)wcstoul(text, NULL, 10);
}

static void RecordCommandLine(const WCHAR* arguments) {
    WCHAR path[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"QUORVANE_SAMPLE_LOG", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    char line[4096];
    int bytes = WideCharToMultiByte(CP_UTF8, 0, arguments, -1, line, sizeof line - 1, NULL, NULL);
    if (bytes <= 0) return;
    line[bytes - 1] = '\n';  /* replaces the terminating zero */
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, (DWORD)bytes, &written, NULL);
    CloseHandle(file);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR arguments, int show) {
    (void)instance; (void)previous; (void)show;
    RecordCommandLine(arguments);
    DWORD delay = EnvNumber(L"QUORVANE_SAMPLE_DELAY_MS", 0);
    if (delay) Sleep(delay);
    return (int)EnvNumber(L"QUORVANE_SAMPLE_EXIT", 0);
}

/* The package the update server serves in the Wine tests: a tiny Windows program.
 * Appends its command line (what follows the program's name, UTF-8, one line) to the file
 * named by QUORVANE_SAMPLE_LOG, and to QUORVANE_SAMPLE_FOLDER_LOG, when set, the folder it
 * runs from, that folder's access list as the system reads it back (SDDL) and the working
 * directory it was started in, separated by tabs; waits QUORVANE_SAMPLE_DELAY_MS milliseconds when set, and exits with the code in
 * QUORVANE_SAMPLE_EXIT (default 0). */
#include <windows.h>
#include <sddl.h>

#include <stdlib.h>
#include <wchar.h>

static DWORD EnvNumber(const WCHAR* name, DWORD fallback) {
    WCHAR text[32];
    DWORD length = GetEnvironmentVariableW(name, text, 32);
    if (length == 0 || length >= 32) return fallback;
    return (DWORD)wcstoul(text, NULL, 10);
}

/* Appends `text` and a line end to the file named by the environment variable `log`. */
static void AppendLine(const WCHAR* log, const WCHAR* text) {
    WCHAR path[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(log, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    char line[4096];
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, line, sizeof line - 1, NULL, NULL);
    if (bytes <= 0) return;
    line[bytes - 1] = '\n';  /* replaces the terminating zero */
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, (DWORD)bytes, &written, NULL);
    CloseHandle(file);
}

static void RecordFolder(void) {
    WCHAR line[MAX_PATH + 1024];
    DWORD length = GetModuleFileNameW(NULL, line, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    WCHAR* slash = wcsrchr(line, L'\\');
    if (slash == NULL) return;
    *slash = 0;
    BYTE descriptor[4096];
    DWORD needed = 0;
    LPWSTR text = NULL;
    if (GetFileSecurityW(line, DACL_SECURITY_INFORMATION, descriptor, sizeof descriptor, &needed) &&
        ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                             DACL_SECURITY_INFORMATION, &text, NULL)) {
        lstrcatW(line, L"\t");
        if (lstrlenW(line) + lstrlenW(text) < MAX_PATH + 1024) lstrcatW(line, text);
        LocalFree(text);
    }
    WCHAR current[MAX_PATH];
    DWORD currentLength = GetCurrentDirectoryW(MAX_PATH, current);
    if (currentLength > 0 && currentLength < MAX_PATH && lstrlenW(line) + currentLength + 1 < MAX_PATH + 1024) {
        lstrcatW(line, L"\t");
        lstrcatW(line, current);
    }
    AppendLine(L"QUORVANE_SAMPLE_FOLDER_LOG", line);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR arguments, int show) {
    (void)instance; (void)previous; (void)show;
    AppendLine(L"QUORVANE_SAMPLE_LOG", arguments);
    RecordFolder();
    DWORD delay = EnvNumber(L"QUORVANE_SAMPLE_DELAY_MS", 0);
    if (delay) Sleep(delay);
    return (int)EnvNumber(L"QUORVANE_SAMPLE_EXIT", 0);
}

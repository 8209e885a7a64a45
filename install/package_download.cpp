// Package download: the write and progress callbacks and the transfer on the query's
// handle. Both callbacks run on the worker thread inside curl_easy_perform.
#include "install/package_download.h"

#include <cmath>

#include "app/installer_context.h"
#include "app/progress_bar.h"
#include "install/install_state_store.h"
#include "runtime/progress_lock.h"

namespace {
// A value libcurl never passes as an item count: makes it stop with CURLE_WRITE_ERROR.
const size_t kStopTransfer = ~size_t(0);
}

CURLcode DownloadPackage(std::string packageUrl, CURL* handle, DownloadTarget* target) {
    curl_easy_setopt(handle, CURLOPT_URL, packageUrl.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WritePackageChunk);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, target);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_PROGRESSFUNCTION, ReportDownloadProgress);
    curl_easy_setopt(handle, CURLOPT_PROGRESSDATA, &installer.progress);
    return curl_easy_perform(handle);
}

size_t WritePackageChunk(char* data, size_t size, size_t count, void* userData) {
    if (StateIsFinished()) return kStopTransfer;
    DownloadTarget* target = static_cast<DownloadTarget*>(userData);
    if (target->file == INVALID_HANDLE_VALUE) {
        target->file = CreateFileW(target->path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (target->file == INVALID_HANDLE_VALUE) return kStopTransfer;
        MoveFileExW(target->path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    if (size == 0) return 0;
    const size_t bytes = size * count;
    size_t written = 0;
    while (written < bytes) {
        const size_t left = bytes - written;
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD done = 0;
        if (!WriteFile(target->file, data + written, chunk, &done, nullptr) || done == 0) break;
        written += done;
    }
    return written / size;
}

int32_t DownloadPosition(int32_t floor, int32_t ceiling, double done, double total) {
    if (!std::isfinite(total) || !std::isfinite(done) || total <= 0 || done <= 0) return floor;
    if (done >= total) return ceiling;
    const double value = (double(ceiling) - double(floor)) * (done / total) + double(floor);
    if (!std::isfinite(value) || value <= double(floor)) return floor;
    if (value >= double(ceiling)) return ceiling;
    return static_cast<int32_t>(value);
}

int ReportDownloadProgress(void* userData, double totalDown, double doneDown, double, double) {
    if (StateIsFinished()) return -1;
    ProgressBar* bar = static_cast<ProgressBar*>(userData);
    const int32_t floor = bar->floor;
    const int32_t ceiling = bar->ceiling;
    EnterCriticalSection(&progressLock);
    setProgressPosition(bar, DownloadPosition(floor, ceiling, doneDown, totalDown));
    LeaveCriticalSection(&progressLock);
    return 0;
}

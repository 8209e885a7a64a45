// Package download: the write and progress callbacks and the transfer on the query's
// handle. Both callbacks run on the worker thread inside curl_easy_perform.
#include "install/package_download.h"

#include <cmath>
#include <cstring>
#include <new>

#include "context/installer_context.h"
#include "context/progress_bar.h"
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
    // The package comes over plain HTTP only: a reply naming file:// or another scheme
    // must not make the installer copy and run some other file.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP));
    return curl_easy_perform(handle);
}

namespace {

// Writes all of `size` bytes; false on any error or short write.
bool WriteAll(HANDLE file, const char* data, size_t size) {
    while (size != 0) {
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD done = 0;
        if (!WriteFile(file, data, chunk, &done, nullptr) || done == 0) return false;
        data += done;
        size -= done;
    }
    return true;
}

bool FlushBuffer(DownloadTarget* target) {
    const size_t pending = target->buffered;
    target->buffered = 0;
    return pending == 0 || WriteAll(target->file, target->buffer.get(), pending);
}

}  // namespace

namespace {

size_t TakeChunk(char* data, size_t size, size_t count, void* userData) {
    if (StateIsFinished()) return kStopTransfer;
    DownloadTarget* target = static_cast<DownloadTarget*>(userData);
    if (target->file == INVALID_HANDLE_VALUE) {
        // The folder is new and held: a file already there was put there by someone else.
        target->file = CreateFileW(target->path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (target->file == INVALID_HANDLE_VALUE) return kStopTransfer;
        // The file first, then its folder: at the restart a folder goes only once empty.
        MoveFileExW(target->path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        if (!target->folder.empty()) MoveFileExW(target->folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        // Nothing may be thrown through libcurl's C frames: no buffer stops the transfer.
        target->buffer.reset(new (std::nothrow) char[kPackageWriteBuffer]);
        target->buffered = 0;
        if (!target->buffer) return kStopTransfer;
    }
    if (size == 0 || count == 0) return 0;
    const size_t bytes = size * count;
    if (target->buffered + bytes > kPackageWriteBuffer) {
        if (!FlushBuffer(target)) return kStopTransfer;
        if (bytes >= kPackageWriteBuffer) return WriteAll(target->file, data, bytes) ? count : kStopTransfer;
    }
    std::memcpy(target->buffer.get() + target->buffered, data, bytes);
    target->buffered += bytes;
    return count;
}

}  // namespace

size_t WritePackageChunk(char* data, size_t size, size_t count, void* userData) {
    // Nothing may be thrown through libcurl's C frames: memory running out stops the transfer.
    try {
        return TakeChunk(data, size, count, userData);
    } catch (const std::bad_alloc&) {
        return kStopTransfer;
    }
}

bool FinishPackageFile(DownloadTarget* target) {
    if (target->file == INVALID_HANDLE_VALUE) return true;
    const bool written = FlushBuffer(target);
    CloseHandle(target->file);
    target->file = INVALID_HANDLE_VALUE;
    target->buffer.reset();
    return written;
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

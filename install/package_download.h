// Download of the package into its temporary file, with the progress report.
#pragma once

#include "install/curl_include.h"  // before <windows.h>: it brings winsock2.h on Windows

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct ProgressBar;

// The file a download writes: its path and, from the first chunk on, its open handle.
// Chunks are gathered in a buffer of kPackageWriteBuffer bytes and written in large
// blocks; FinishPackageFile writes the rest and closes the file. A target left without
// FinishPackageFile (the fetch was left by an exception) closes the file when it goes.
struct DownloadTarget {
    DownloadTarget() = default;
    DownloadTarget(const DownloadTarget&) = delete;
    DownloadTarget& operator=(const DownloadTarget&) = delete;
    ~DownloadTarget() {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }

    std::wstring path;
    std::wstring folder;  // the package's own folder, registered for deletion after the file
    HANDLE file = INVALID_HANDLE_VALUE;
    std::unique_ptr<char[]> buffer;
    size_t buffered = 0;
};

const size_t kPackageWriteBuffer = 1 << 20;

// Writes what is still buffered and closes the file, if one was opened. Returns false
// when some of the received bytes could not be written (disk full, write error).
bool FinishPackageFile(DownloadTarget* target);

// Downloads `packageUrl` on the query's handle into `target` (file opened on the first
// chunk, left open for the caller). Returns libcurl's result; CURLE_OK = complete.
CURLcode DownloadPackage(std::string packageUrl, CURL* handle, DownloadTarget* target);

// Write callback: stops the transfer once the state is Finished; opens the file on the
// first chunk (exclusive, created new: a file already at the path fails the transfer;
// registered for deletion at restart, and then its folder again).
// Returns the items taken, or all bits set to stop the transfer (also when an earlier
// block could not be written).
size_t WritePackageChunk(char* data, size_t size, size_t count, void* target);

// Progress callback: stops the transfer once the state is Finished; otherwise moves
// the bar (user data) through [floor, ceiling] under progressLock.
int ReportDownloadProgress(void* bar, double totalDown, double doneDown, double totalUp, double doneUp);

// The bar position for `done` of `total` bytes in the window [floor, ceiling]:
// floor + (ceiling - floor) × done / total, truncated toward zero. An unknown or
// meaningless total (0, negative, not finite) gives floor, more than announced gives
// ceiling, and no value outside the window is ever converted to an integer.
int32_t DownloadPosition(int32_t floor, int32_t ceiling, double done, double total);

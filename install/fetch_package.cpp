// FetchPackage: update query, reply, download and check on one libcurl handle.
//
// No option of the installer's own beyond the URL and the callbacks: no headers, no
// user agent, no proxy (libcurl honours http_proxy from the environment), no time
// limit, no redirects, no resume. The HTTP status is not examined: an error page is
// parsed like any reply and fails the shape rules. The reply is capped at
// kMaxReplyBytes while it arrives: a server that sends more (or never stops) ends the
// query with a write error, a failed fetch.
// libcurl first: on Windows it brings winsock2.h, which must come before <windows.h>
// (and the header of this file includes that).
#include "install/curl_include.h"

#include "install/fetch_package.h"

#include <windows.h>

#include <string>

#include "context/install_state.h"
#include "context/installer_context.h"
#include "install/install_state_store.h"
#include "install/package_check.h"
#include "install/package_download.h"
#include "install/publish_state.h"
#include "install/update_reply.h"

int StopQueryWhenFinished(void*, double, double, double, double) { return StateIsFinished() ? 1 : 0; }

namespace {

// libcurl for one fetch: its global set-up and the easy handle (null when it could not be
// made), both cleaned up whichever way the fetch is left.
class CurlSession {
public:
    CurlSession() {
        curl_global_init(CURL_GLOBAL_ALL);
        handle_ = curl_easy_init();
    }
    ~CurlSession() {
        if (handle_ != nullptr) curl_easy_cleanup(handle_);
        curl_global_cleanup();
    }
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;
    CURL* handle() const { return handle_; }

private:
    CURL* handle_ = nullptr;
};

}  // namespace

bool FetchPackage(HANDLE* checkedPackage) {
    *checkedPackage = INVALID_HANDLE_VALUE;
    DownloadTarget target;
    target.path = installer.packagePath;
    target.folder = installer.packageFolder;
    std::string reply;
    std::string packageUrl;
    std::string expectedDigest;
    bool downloaded = false;

    {
        CurlSession curl;
        CURL* handle = curl.handle();
        if (handle != nullptr) {
            curl_easy_setopt(handle, CURLOPT_URL, QUORVANE_UPDATE_QUERY_URL);
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteReplyChunk);
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
            // Progress is on only so that a cancel can stop a query that waits for a
            // stalled server; the callback reports nothing.
            curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(handle, CURLOPT_PROGRESSFUNCTION, StopQueryWhenFinished);
            curl_easy_setopt(handle, CURLOPT_PROGRESSDATA, nullptr);
            if (curl_easy_perform(handle) == CURLE_OK && !StateIsFinished() &&
                ParseUpdateReply(reply, &packageUrl, &expectedDigest)) {
                downloaded = DownloadPackage(packageUrl, handle, &target) == CURLE_OK;
            }
        }
    }

    // The last buffered bytes reach the file here; a failure to write them fails the
    // download like a short write during the transfer.
    if (!FinishPackageFile(&target)) downloaded = false;
    if (!downloaded) return false;
    if (!AdvanceState(Checking)) return false;
    publishState(Checking);
    return VerifyPackage(installer.packagePath, expectedDigest, checkedPackage);
}

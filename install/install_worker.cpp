// The Install worker: one install attempt on its own thread.
//
// Fresh package path, fetch and check, installation record, the running-product
// question, the silent launch, then one of three endings: close the installer, offer
// one reinstall, or stop quietly because the user cancelled.
//
// A cancel (state Finished, set by the window thread) is honoured at every step, not
// only inside the download: once the state is 6 the worker writes no record, asks no
// question, launches nothing and publishes nothing. Its own later states are stored
// with AdvanceState, which never replaces a 6.
#include "install/install_worker.h"

#include <windows.h>
#include <objbase.h>

#include <exception>
#include <string>
#include <utility>

#include "context/install_state.h"
#include "context/installer_context.h"
#include "context/progress_bar.h"
#include "context/shell_globals.h"
#include "dialogs/cancel_box.h"
#include "install/fetch_package.h"
#include "install/install_record.h"
#include "install/install_state_store.h"
#include "install/package_launch.h"
#include "install/package_path.h"
#include "install/product_question.h"
#include "install/publish_state.h"

namespace {

// Steps 7 to 10: product check, question, launch. Returns whether a reinstall may still
// be offered (false once the package succeeded or the user declined to go on).
// `checkedPackage` is handed to the launch, which closes it; on every other way out it
// stays with the caller.
bool CheckProductAndRun(bool offerRetry, HANDLE* checkedPackage) {
    if (!AdvanceState(ProductCheck)) return offerRetry;

    // A cancel that stopped the question ends the run like 否: the run's end sees the 6.
    if (!ProductAllowsTheInstall()) return false;

    if (!AdvanceState(PackageRunning)) return offerRetry;
    // The copy is made while the caller still holds the handle: from taking the handle to
    // handing it to the launch nothing allocates, so nothing can throw in between.
    std::wstring packagePath = installer.packagePath;
    std::wstring packageFolder = installer.packageFolder;
    const HANDLE package = *checkedPackage;
    *checkedPackage = INVALID_HANDLE_VALUE;
    if (RunPackage(std::move(packagePath), std::move(packageFolder), package)) offerRetry = false;
    return offerRetry;
}

}  // namespace

namespace {

// COM for the worker's whole run, apartment-threaded, as ShellExecuteExW documents for its
// callers; uninitialised when the worker ends, however it ends.
class WorkerApartment {
public:
    WorkerApartment() : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~WorkerApartment() {
        if (initialized_) CoUninitialize();
    }
    WorkerApartment(const WorkerApartment&) = delete;
    WorkerApartment& operator=(const WorkerApartment&) = delete;

private:
    bool initialized_;
};

}  // namespace

int32_t runInstallWorker() {
    WorkerApartment apartment;
    setProgressPosition(&installer.progress, 0);
    bool offerRetry = retryCount == 0;

    HANDLE checkedPackage = INVALID_HANDLE_VALUE;
    try {
        // Without a folder of its own there is nowhere safe for the package: the attempt
        // fails before anything is asked of the server.
        if (MakePackagePath(&installer) && AdvanceState(Downloading)) {
            setProgressWindow(&installer.progress, 0.0f, 0.9f);
            if (FetchPackage(&checkedPackage) && !StateIsFinished()) {
                WriteInstallRecord();
                offerRetry = CheckProductAndRun(offerRetry, &checkedPackage);
            }
        }
    } catch (const std::exception&) {
        // Memory ran out part-way (nothing else here throws): one more failed attempt,
        // never an exception that ends the thread and the process with it.
    }
    if (checkedPackage != INVALID_HANDLE_VALUE) CloseHandle(checkedPackage);

    CloseOpenCancelBox();
    if (StateIsFinished()) return -1;
    if (offerRetry) {
        if (!AdvanceState(RetryOffered)) return -1;
        // Counted before the post: the run the retry prompt starts must see it.
        retryCount += 1;
        publishState(RetryOffered);
        return 0;
    }
    installer.state = Finished;
    publishState(Finished);
    return 0;
}

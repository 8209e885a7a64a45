// Mutexes: CreateMutexW, ReleaseMutex, and waiting on them.
//
// A mutex is owned by one thread at a time and is recursive for its owner, as on Windows.
// A named mutex is shared by every process of the same desktop session: the session is
// $DISPLAY (or "memory" without a display), together with the user and the layer's
// root, so that separate test roots never see each other's objects. Across processes it
// lives in a lock file of a private per-user directory ($XDG_RUNTIME_DIR/quorvane, else
// /tmp/quorvane-runtime-<uid>), with two open-file-description locks:
//   byte 0  "exists":  a shared lock held by every process with a handle open; the
//           creator first takes it exclusively, which fails while any other holder exists
//           (that is ERROR_ALREADY_EXISTS), and then converts it to shared atomically;
//   byte 1  "owned":   an exclusive lock held by the process whose thread owns it.
// The kernel drops both when the process ends, however it ends, so a crashed copy never
// keeps later ones out.
//
// Memory running out inside a call fails it with ERROR_NOT_ENOUGH_MEMORY and its usual
// failure value; no exception leaves a function of this file.
#include <windows.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "kernel32/handle.h"
#include "kernel32/layer_root.h"
#include "kernel32/os_error.h"
#include "kernel32/wide_string.h"

namespace {

bool LockByte(int fd, off_t byte, short type, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
        if (errno != EINTR) return false;
    }
}

class Mutex : public win32::KernelObject {
public:
    explicit Mutex(int fd) : fd_(fd) {}
    ~Mutex() override {
        if (fd_ >= 0) close(fd_);  // releases "exists" and "owned"
    }

    // Takes ownership within the time limit; WAIT_OBJECT_0 or WAIT_TIMEOUT.
    DWORD Wait(DWORD milliseconds) override {
        DWORD self = GetCurrentThreadId();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        std::unique_lock<std::mutex> guard(lock_);
        if (owner_ == self) {
            ++count_;
            return WAIT_OBJECT_0;
        }
        auto free = [&] { return owner_ == 0; };
        if (milliseconds == INFINITE) {
            released_.wait(guard, free);
        } else if (!released_.wait_until(guard, deadline, free)) {
            return WAIT_TIMEOUT;
        }
        owner_ = self;  // keeps other threads of this process out while we go cross-process
        if (fd_ >= 0) {
            guard.unlock();
            bool got = TakeAcrossProcesses(milliseconds, deadline);
            guard.lock();
            if (!got) {
                owner_ = 0;
                released_.notify_one();
                return WAIT_TIMEOUT;
            }
        }
        count_ = 1;
        return WAIT_OBJECT_0;
    }

    // Gives up one level of ownership; false when the caller does not own the mutex.
    bool Release() {
        std::lock_guard<std::mutex> guard(lock_);
        if (owner_ != GetCurrentThreadId() || count_ == 0) return false;
        if (--count_ > 0) return true;
        if (fd_ >= 0) LockByte(fd_, 1, F_UNLCK, false);
        owner_ = 0;
        released_.notify_one();
        return true;
    }

private:
    bool TakeAcrossProcesses(DWORD milliseconds, std::chrono::steady_clock::time_point deadline) {
        if (milliseconds == INFINITE) return LockByte(fd_, 1, F_WRLCK, true);
        // Lock files offer no timed wait; a finite wait retries at a short interval.
        for (;;) {
            if (LockByte(fd_, 1, F_WRLCK, false)) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            usleep(5000);
        }
    }

    int fd_;
    std::mutex lock_;
    std::condition_variable released_;
    DWORD owner_ = 0;
    DWORD count_ = 0;
};

// Named mutexes already open in this process, by lock-file path. Reached through a
// function so that static constructors of the program may already create mutexes.
struct NamedMutexes {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<Mutex>> byPath;
};

NamedMutexes& TheNamedMutexes() {
    static NamedMutexes* named = new NamedMutexes;
    return *named;
}

std::string RuntimeDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/quorvane";
    return "/tmp/quorvane-runtime-" + std::to_string(geteuid());
}

// A file-name-safe spelling: letters, digits, '-' and '_' kept, other bytes as %XX; long
// names are cut and completed by a hash of the whole.
std::string Escape(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (isalnum(c) || c == '-' || c == '_') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    if (out.size() > 120) {
        uint64_t hash = 1469598103934665603ull;
        for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
        char tail[20];
        snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
        out = out.substr(0, 100) + tail;
    }
    return out;
}

std::string LockFilePath(const std::wstring& name) {
    std::wstring local = name;
    std::string session;
    if (local.rfind(L"Global\\", 0) == 0) {
        local = local.substr(7);
        session = "global";
    } else {
        if (local.rfind(L"Local\\", 0) == 0) local = local.substr(6);
        const char* display = std::getenv("DISPLAY");
        session = (display && display[0]) ? display : "memory";
    }
    return RuntimeDirectory() + "/mutex." + Escape(session) + "." + Escape(win32::LayerRoot()) + "." +
           Escape(win32::WideToUtf8(local));
}

}  // namespace

namespace {
HANDLE OpenOrCreateMutex(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName) {
    if (!lpName || !lpName[0]) {
        auto mutex = std::make_shared<Mutex>(-1);
        if (bInitialOwner) mutex->Wait(INFINITE);
        SetLastError(ERROR_SUCCESS);
        return win32::AddHandle(mutex);
    }
    std::wstring name(lpName);
    if (name.size() > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    std::wstring bare = name.rfind(L"Global\\", 0) == 0 ? name.substr(7) : name.rfind(L"Local\\", 0) == 0 ? name.substr(6) : name;
    if (bare.find(L'\\') != std::wstring::npos) {
        SetLastError(ERROR_PATH_NOT_FOUND);  // Windows: a namespace that does not exist
        return nullptr;
    }

    std::string path = LockFilePath(name);
    NamedMutexes& named = TheNamedMutexes();
    std::lock_guard<std::mutex> guard(named.lock);
    if (auto existing = named.byPath[path].lock()) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return win32::AddHandle(existing);
    }
    std::string directory = path.substr(0, path.find_last_of('/'));
    if (!win32::MakePrivateDirectory(directory)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    bool created = LockByte(fd, 0, F_WRLCK, false);
    // Converting our exclusive lock is atomic; otherwise wait for a creator's conversion.
    if (!LockByte(fd, 0, F_RDLCK, !created)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto mutex = std::make_shared<Mutex>(fd);
    named.byPath[path] = mutex;
    if (created && bInitialOwner) mutex->Wait(INFINITE);
    SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return win32::AddHandle(mutex);
}
}  // namespace

// Creates or opens a mutex. Opening an existing named one returns a handle to it with
// ERROR_ALREADY_EXISTS and does not grant the initial ownership asked for.
// Memory running out fails the call with ERROR_NOT_ENOUGH_MEMORY.
extern "C" HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName) {
    try {
        return OpenOrCreateMutex(lpMutexAttributes, bInitialOwner, lpName);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

extern "C" BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
    auto mutex = win32::FindHandleAs<Mutex>(hMutex);
    if (!mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!mutex->Release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

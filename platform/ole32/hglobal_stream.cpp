// IStream over a global memory block (CreateStreamOnHGlobal).
//
// The stream's size is the block's size; writing past the end grows the block with
// GlobalReAlloc(GMEM_MOVEABLE): a moveable block keeps its handle, and a fixed one (which
// the documentation does not allow, but callers pass) moves to a new handle, which
// GetHGlobalFromStream then returns. STG_E_MEDIUMFULL only when memory runs out. Clones share
// the block and have their own seek pointer. Access to the shared block is serialised,
// so clones may be used from different threads.
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// IIDs are compared byte for byte.
bool SameIid(REFIID a, REFIID b) { return std::memcmp(&a, &b, sizeof(IID)) == 0; }

// The block shared by a stream and its clones; frees it with the last of them when asked.
struct SharedBlock {
    // Guards the handle and the block contents for every stream that shares this block. Seek
    // positions are per stream and are not guarded by it.
    std::mutex lock;
    // A resize can replace this handle. Each stream reads it through block_, so clones see the new
    // handle.
    HGLOBAL handle = nullptr;
    bool deleteOnRelease = false;

    // Runs when the last stream or clone that shares the block is destroyed.
    ~SharedBlock() {
        if (deleteOnRelease && handle) GlobalFree(handle);
    }
};

// The reference count starts at 1 for the creator. Each instance owns one share of the block.
class HGlobalStream final : public IStream {
public:
    HGlobalStream(std::shared_ptr<SharedBlock> block, ULONGLONG position)
        : block_(std::move(block)), position_(position) {}

    HGLOBAL handle() const { return block_->handle; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        if (!ppvObject) return E_POINTER;
        if (SameIid(riid, IID_IUnknown) || SameIid(riid, IID_ISequentialStream) || SameIid(riid, IID_IStream)) {
            AddRef();
            *ppvObject = static_cast<IStream*>(this);
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }

    // The count is atomic, so AddRef and Release may race across threads.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }

    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        // Deleting the stream drops its share of the block, and the block is freed only with the
        // last share.
        if (left == 0) delete this;
        return left;
    }

    // A position at or past the end reads zero bytes and still returns S_OK. With size 10,
    // position 8 and cb 5, count is 2 and the position ends at 10.
    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead) *pcbRead = 0;
        if (!pv) return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> guard(block_->lock);
        SIZE_T size = GlobalSize(block_->handle);
        ULONG count = 0;
        if (position_ < size) count = static_cast<ULONG>(std::min<ULONGLONG>(cb, size - position_));
        if (count > 0) {
            const BYTE* data = static_cast<const BYTE*>(GlobalLock(block_->handle));
            if (!data) return STG_E_READFAULT;
            std::memcpy(pv, data + position_, count);
            GlobalUnlock(block_->handle);
            position_ += count;
        }
        if (pcbRead) *pcbRead = count;
        return S_OK;
    }

    // The block is grown to cover position+cb before copying. A write at position 20 into a
    // 10-byte block resizes it to 24, and the gap is requested zero-filled.
    HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten) *pcbWritten = 0;
        if (!pv) return STG_E_INVALIDPOINTER;
        if (cb == 0) return S_OK;
        std::lock_guard<std::mutex> guard(block_->lock);
        ULONGLONG end = position_ + cb;
        // Position plus count wrapped past 64 bits.
        if (end < position_) return STG_E_MEDIUMFULL;
        if (end > GlobalSize(block_->handle)) {
            HRESULT hr = ResizeLocked(end);
            if (FAILED(hr)) return hr;
        }
        BYTE* data = static_cast<BYTE*>(GlobalLock(block_->handle));
        if (!data) return STG_E_WRITEFAULT;
        std::memcpy(data + position_, pv, cb);
        GlobalUnlock(block_->handle);
        // The position advances only after the whole write succeeded.
        position_ = end;
        if (pcbWritten) *pcbWritten = cb;
        return S_OK;
    }

    // A bad origin or a target before the start: STG_E_SEEKERROR, as Windows reports it, with
    // the position unchanged (and reported).
    HRESULT SeekFailed(ULARGE_INTEGER* plibNewPosition) const {
        if (plibNewPosition) plibNewPosition->QuadPart = position_;
        return STG_E_SEEKERROR;
    }

    // The resulting position may lie past the end, which reads nothing and grows the block on the
    // next write. With size 100, STREAM_SEEK_END with -30 gives 70, while STREAM_SEEK_SET with -1
    // fails and the position stays where it was.
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
        LONGLONG base;
        switch (dwOrigin) {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            base = static_cast<LONGLONG>(position_);
            break;
        case STREAM_SEEK_END: {
            // Only the end origin needs the block, so only it takes the lock.
            std::lock_guard<std::mutex> guard(block_->lock);
            base = static_cast<LONGLONG>(GlobalSize(block_->handle));
            break;
        }
        default:
            return SeekFailed(plibNewPosition);
        }
        LONGLONG target;
        if (__builtin_add_overflow(base, dlibMove.QuadPart, &target) || target < 0) return SeekFailed(plibNewPosition);
        position_ = static_cast<ULONGLONG>(target);
        if (plibNewPosition) plibNewPosition->QuadPart = position_;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override {
        std::lock_guard<std::mutex> guard(block_->lock);
        // Setting the current size does no reallocation. Shrinking truncates the block but leaves
        // the seek position as it was.
        if (libNewSize.QuadPart == GlobalSize(block_->handle)) return S_OK;
        return ResizeLocked(libNewSize.QuadPart);
    }

    // Copies through this stream's own Read in chunks of up to 8192 bytes, so the seek position
    // advances by what was read. It stops early at the end of data. The totals are reported even
    // when it fails.
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                     ULARGE_INTEGER* pcbWritten) override {
        if (pcbRead) pcbRead->QuadPart = 0;
        if (pcbWritten) pcbWritten->QuadPart = 0;
        if (!pstm) return STG_E_INVALIDPOINTER;
        ULONGLONG left = cb.QuadPart, totalRead = 0, totalWritten = 0;
        BYTE chunk[8192];
        HRESULT hr = S_OK;
        while (left > 0) {
            ULONG got = 0;
            hr = Read(chunk, static_cast<ULONG>(std::min<ULONGLONG>(left, sizeof chunk)), &got);
            if (FAILED(hr) || got == 0) break;
            totalRead += got;
            left -= got;
            ULONG put = 0;
            hr = pstm->Write(chunk, got, &put);
            totalWritten += put;
            if (FAILED(hr)) break;
            // A short write by the target counts as a full medium.
            if (put < got) {
                hr = STG_E_MEDIUMFULL;
                break;
            }
        }
        if (pcbRead) pcbRead->QuadPart = totalRead;
        if (pcbWritten) pcbWritten->QuadPart = totalWritten;
        return FAILED(hr) ? hr : S_OK;
    }

    // Memory is the stream's own storage: there is nothing to commit or revert.
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }

    // Region locking is not supported on this stream.
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }

    HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
        if (!pstatstg) return STG_E_INVALIDPOINTER;
        if (grfStatFlag & ~static_cast<DWORD>(STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
        // pwcsName stays null whatever grfStatFlag asks for, so the caller never has a name to
        // free.
        std::memset(pstatstg, 0, sizeof *pstatstg);
        pstatstg->type = STGTY_STREAM;
        pstatstg->grfMode = STGM_READWRITE;
        std::lock_guard<std::mutex> guard(block_->lock);
        pstatstg->cbSize.QuadPart = GlobalSize(block_->handle);
        return S_OK;
    }

    // The clone shares the block and starts at this stream's current position; after that the two
    // positions move independently.
    HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override {
        if (!ppstm) return STG_E_INVALIDPOINTER;
        *ppstm = new (std::nothrow) HGlobalStream(block_, position_);
        return *ppstm ? S_OK : E_OUTOFMEMORY;
    }

private:
    // The caller must hold block_->lock. The resize can return a different handle, which replaces
    // the shared one.
    HRESULT ResizeLocked(ULONGLONG size) {
        // The requested size does not fit SIZE_T.
        if (size > static_cast<ULONGLONG>(SIZE_MAX)) return STG_E_MEDIUMFULL;
        HGLOBAL resized = GlobalReAlloc(block_->handle, static_cast<SIZE_T>(size), GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (!resized) return STG_E_MEDIUMFULL;
        block_->handle = resized;
        return S_OK;
    }

    std::shared_ptr<SharedBlock> block_;
    // One reference belongs to whoever created this instance.
    std::atomic<ULONG> references_{1};
    // Byte offset of the next Read or Write; it may exceed the block size.
    ULONGLONG position_;
};

}  // namespace

// A null hGlobal gets a new zero-size moveable block. With fDeleteOnRelease FALSE that block
// outlives the streams and can be reached only through GetHGlobalFromStream. The stream starts at
// position 0, and its size is the block's size.
extern "C" HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm) {
    if (!ppstm) return E_INVALIDARG;
    *ppstm = nullptr;
    auto block = std::make_shared<SharedBlock>();
    if (hGlobal) {
        // Only a block GlobalAlloc knows can carry a stream.
        if (!GlobalLock(hGlobal)) return E_INVALIDARG;
        // The lock served only as a check, so it is dropped at once.
        GlobalUnlock(hGlobal);
        block->handle = hGlobal;
    } else {
        block->handle = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (!block->handle) return E_OUTOFMEMORY;
    }
    block->deleteOnRelease = fDeleteOnRelease != FALSE;
    *ppstm = new (std::nothrow) HGlobalStream(std::move(block), 0);
    return *ppstm ? S_OK : E_OUTOFMEMORY;
}

extern "C" HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal) {
    if (!phglobal) return E_INVALIDARG;
    *phglobal = nullptr;
    // Only streams created in this file pass this check; any other IStream gets E_INVALIDARG.
    auto* stream = dynamic_cast<HGlobalStream*>(pstm);
    if (!stream) return E_INVALIDARG;
    *phglobal = stream->handle();
    return S_OK;
}

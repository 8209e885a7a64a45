// Global memory: GlobalAlloc and friends.
//
// GMEM_FIXED blocks are the memory itself (the handle is the pointer); GMEM_MOVEABLE
// blocks are reached through a separate handle and GlobalLock. Every live block is known
// to the layer, so that GlobalFree/GlobalSize on a foreign pointer fail cleanly with
// ERROR_INVALID_HANDLE instead of corrupting the heap.
//
// Memory running out inside a call fails it with ERROR_NOT_ENOUGH_MEMORY and its usual
// failure value; no exception leaves a function of this file.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <mutex>
#include <unordered_map>

namespace {

struct Block {
    void* data;
    SIZE_T size;
    bool moveable;
    LONG locks;
};

struct Blocks {
    std::mutex lock;
    std::unordered_map<HGLOBAL, Block> byHandle;
};

// Never destroyed (a block may be freed during exit), and made without an allocation, so
// that only GlobalAlloc's own entry can run out of memory.
Blocks& TheBlocks() {
    alignas(Blocks) static unsigned char storage[sizeof(Blocks)];
    static Blocks* blocks = new (storage) Blocks;
    return *blocks;
}

}  // namespace

extern "C" HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    if (uFlags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A zero-byte request still gets a distinct block.
    void* data = (uFlags & GMEM_ZEROINIT) ? std::calloc(1, dwBytes ? dwBytes : 1) : std::malloc(dwBytes ? dwBytes : 1);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    bool moveable = (uFlags & GMEM_MOVEABLE) != 0;
    HGLOBAL handle = data;
    if (moveable) {
        handle = std::malloc(1);  // a distinct address that is not the data
        if (!handle) {
            std::free(data);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    try {
        Blocks& blocks = TheBlocks();
        std::lock_guard<std::mutex> guard(blocks.lock);
        blocks.byHandle[handle] = Block{data, dwBytes, moveable, 0};
    } catch (const std::bad_alloc&) {
        if (moveable) std::free(handle);
        std::free(data);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return handle;
}

extern "C" LPVOID WINAPI GlobalLock(HGLOBAL hMem) {
    Blocks& blocks = TheBlocks();
    std::lock_guard<std::mutex> guard(blocks.lock);
    auto it = blocks.byHandle.find(hMem);
    if (it == blocks.byHandle.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (it->second.moveable) ++it->second.locks;
    return it->second.data;
}

// Returns TRUE while the block stays locked; FALSE with ERROR_SUCCESS once unlocked,
// FALSE with ERROR_INVALID_HANDLE for an unknown block.
extern "C" BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
    Blocks& blocks = TheBlocks();
    std::lock_guard<std::mutex> guard(blocks.lock);
    auto it = blocks.byHandle.find(hMem);
    if (it == blocks.byHandle.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (it->second.moveable && it->second.locks > 0 && --it->second.locks > 0) return TRUE;
    SetLastError(ERROR_SUCCESS);
    return FALSE;
}

// NULL on success, the handle itself on failure.
extern "C" HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
    if (!hMem) return nullptr;
    Block block;
    {
        Blocks& blocks = TheBlocks();
        std::lock_guard<std::mutex> guard(blocks.lock);
        auto it = blocks.byHandle.find(hMem);
        if (it == blocks.byHandle.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return hMem;
        }
        block = it->second;
        blocks.byHandle.erase(it);
    }
    std::free(block.data);
    if (block.moveable) std::free(hMem);
    return nullptr;
}

extern "C" SIZE_T WINAPI GlobalSize(HGLOBAL hMem) {
    Blocks& blocks = TheBlocks();
    std::lock_guard<std::mutex> guard(blocks.lock);
    auto it = blocks.byHandle.find(hMem);
    if (it == blocks.byHandle.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return it->second.size;
}

// Resizes a block. A moveable block keeps its handle (its data may move); a fixed block
// may move only when GMEM_MOVEABLE is passed, as on Windows.
extern "C" HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
    Blocks& blocks = TheBlocks();
    std::lock_guard<std::mutex> guard(blocks.lock);
    auto it = blocks.byHandle.find(hMem);
    if (it == blocks.byHandle.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    Block& block = it->second;
    if (!block.moveable && !(uFlags & GMEM_MOVEABLE) && dwBytes > block.size) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* data = std::realloc(block.data, dwBytes ? dwBytes : 1);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if ((uFlags & GMEM_ZEROINIT) && dwBytes > block.size)
        std::memset(static_cast<char*>(data) + block.size, 0, dwBytes - block.size);
    block.data = data;
    block.size = dwBytes;
    if (block.moveable) return hMem;
    // The data has moved already: the entry under the old handle is re-keyed in place,
    // which allocates nothing, so the block is never lost.
    auto entry = blocks.byHandle.extract(it);
    entry.key() = data;
    blocks.byHandle.insert(std::move(entry));
    return data;
}

// libFuzzer target: the update reply as it arrives from the network, in chunks through the
// query's write callback, then parsed. Whatever the bytes, the parse must end (no deep
// recursion), stay inside its buffers and never accept more than the ceiling.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "install/update_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte chooses the chunk size, as a server's packets would split the body.
    const size_t chunk = size == 0 ? 1 : size_t(data[0]) * 61 + 1;
    std::string reply;
    size_t offset = 0;
    bool stopped = false;
    while (offset < size && !stopped) {
        const size_t take = size - offset < chunk ? size - offset : chunk;
        char* bytes = const_cast<char*>(reinterpret_cast<const char*>(data + offset));
        stopped = WriteReplyChunk(bytes, 1, take, &reply) != take;
        offset += take;
    }
    if (reply.size() > kMaxReplyBytes) std::abort();
    if (stopped != (size > kMaxReplyBytes)) std::abort();

    std::string url, digest;
    const bool usable = ParseUpdateReply(reply, &url, &digest);
    if (usable && (url.empty() || digest.empty())) std::abort();
    if (usable && ReplyNestingDepth(reply, kMaxReplyDepth) > kMaxReplyDepth) std::abort();
    return 0;
}

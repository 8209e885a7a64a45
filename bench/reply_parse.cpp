// The update reply: ParseUpdateReply (check, parse thread, TinyXML) over replies of the
// full 64 KiB that the check accepts, each shaped to make the parser work hardest in one
// way, and over the bypass forms it refuses. The worst accepted shape bounds how long a
// parse can hold the worker.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "install/reply_check.h"
#include "install/update_reply.h"

namespace {

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><root><Product><NewVer><MD5>0123456789abcdef0123456789abcdef</MD5>"
    "<Path>http://update.tavlohot.example/p.exe</Path></NewVer></Product>";
const std::string kTail = "</root>";

// kHead, then `unit` as often as fits with kTail in kMaxReplyBytes, then kTail.
std::string Filled(const std::string& unit) {
    std::string reply = kHead;
    while (reply.size() + unit.size() + kTail.size() <= kMaxReplyBytes) reply += unit;
    return reply + kTail;
}

std::string Deepest() {
    std::string open, close;
    for (int i = 0; i < kMaxReplyDepth - 1; ++i) open += "<a>", close += "</a>";
    return open + close;
}

std::string Attributes() {
    std::string element = "<e";
    for (int i = 0; i < kMaxReplyAttributes; ++i) element += " a" + std::to_string(i) + "='v'";
    return element + "/>";
}

struct Shape {
    const char* name;
    std::string reply;
};

const std::vector<Shape>& Shapes() {
    static const std::vector<Shape> shapes = {
        {"accepted: nesting at the limit, repeated", Filled(Deepest())},
        {"accepted: empty elements", Filled("<a/>")},
        {"accepted: elements with every attribute allowed", Filled(Attributes())},
        {"accepted: character references", Filled("&#x4E2D;")},
        {"accepted: entity references", Filled("&amp;")},
        {"accepted: white space in text", Filled(" \n")},
        {"accepted: comments", Filled("<!---->")},
        {"accepted: one comment", kHead + "<!--" + std::string(kMaxReplyBytes - kHead.size() - 14, 'x') + "-->" + kTail},
        {"refused: unknown markup hiding 20000 levels",
         kHead + "< '>" + [] {
             std::string deep;
             for (int i = 0; i < 20000; ++i) deep += "<a>";
             return deep;
         }()},
    };
    return shapes;
}

void BM_ParseUpdateReply(benchmark::State& state) {
    const Shape& shape = Shapes()[state.range(0)];
    state.SetLabel(shape.name);
    std::string url, digest;
    for (auto _ : state) benchmark::DoNotOptimize(ParseUpdateReply(shape.reply, &url, &digest));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(shape.reply.size()));
}
BENCHMARK(BM_ParseUpdateReply)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

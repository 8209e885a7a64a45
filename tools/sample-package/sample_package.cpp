// A sample installation package for tests and the demo.
//
// Records the arguments it was started with, as one JSON array per line, appended to
// the file named by QUORVANE_SAMPLE_LOG (default: "<own path>.log" beside itself).
// Waits QUORVANE_SAMPLE_DELAY_MS milliseconds when set, then exits with the code in
// QUORVANE_SAMPLE_EXIT (default 0).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::string JsonString(const char* text) {
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        switch (*p) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (*p < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", *p);
                    out += escape;
                } else {
                    out += static_cast<char>(*p);
                }
        }
    }
    return out + "\"";
}

std::string OwnPath(const char* argv0) {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) return std::string(buffer, static_cast<size_t>(n));
    return argv0;
}

long EnvNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return (end != nullptr && *end == '\0') ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    std::string line = "[";
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ",";
        line += JsonString(argv[i]);
    }
    line += "]\n";

    const char* logName = std::getenv("QUORVANE_SAMPLE_LOG");
    const std::string logPath = (logName != nullptr && *logName != '\0') ? logName : OwnPath(argv[0]) + ".log";
    if (FILE* log = std::fopen(logPath.c_str(), "a")) {
        std::fputs(line.c_str(), log);
        std::fclose(log);
    }

    const long delay = EnvNumber("QUORVANE_SAMPLE_DELAY_MS", 0);
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return static_cast<int>(EnvNumber("QUORVANE_SAMPLE_EXIT", 0));
}

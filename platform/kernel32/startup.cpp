// Process start-up of the layer: the command line, SIGPIPE, and the file operations left
// pending from before the last restart.
#include "kernel32/startup.h"

#include <signal.h>

#include <mutex>
#include <string>
#include <vector>

#include "kernel32/pending_operations.h"
#include "kernel32/wide_string.h"

namespace win32 {
namespace {

struct Arguments {
    std::mutex lock;
    std::vector<std::string> values;
};

Arguments& TheArguments() {
    static Arguments* arguments = new Arguments;
    return *arguments;
}

// One argument quoted so that the Windows command-line rules give it back unchanged.
std::wstring QuoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

}  // namespace

void StartProcess(int argc, char** argv) {
    {
        Arguments& arguments = TheArguments();
        std::lock_guard<std::mutex> guard(arguments.lock);
        arguments.values.assign(argv, argv + argc);
    }
    // Windows has no SIGPIPE: a write to a closed pipe or socket fails with an error.
    signal(SIGPIPE, SIG_IGN);
    RunPendingFileOperations();
}

std::wstring CommandLineTail() {
    Arguments& arguments = TheArguments();
    std::lock_guard<std::mutex> guard(arguments.lock);
    const std::vector<std::string>& values = arguments.values;
    std::wstring tail;
    for (size_t i = 1; i < values.size(); ++i) {
        if (i > 1) tail.push_back(L' ');
        tail += QuoteArgument(Utf8ToWide(values[i]));
    }
    return tail;
}

std::vector<std::string> ProcessArguments() {
    Arguments& arguments = TheArguments();
    std::lock_guard<std::mutex> guard(arguments.lock);
    return arguments.values;
}

}  // namespace win32

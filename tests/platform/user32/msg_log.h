// Message logging for the user32 conformance tests: window procedures record what they
// receive; tests compare the record with an expected sequence written as data and
// print both on a mismatch.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <chrono>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace msglog {

struct Entry {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Entry&) const = default;
};

// One expected message; `checkParams` false compares hwnd and message only.
struct Expect {
    HWND hwnd;
    UINT message;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool checkParams = false;
};

inline Expect Msg(HWND hwnd, UINT message) { return Expect{hwnd, message, 0, 0, false}; }
inline Expect MsgP(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return Expect{hwnd, message, wParam, lParam, true};
}

class Log {
public:
    void add(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(Entry{hwnd, message, wParam, lParam});
        changed_.notify_all();
    }
    std::vector<Entry> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Entry> out;
        out.swap(entries_);
        return out;
    }
    std::vector<Entry> snapshot() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    // Waits (at most `timeout`) until a message of this number has been logged.
    bool waitFor(UINT message, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            for (const auto& e : entries_) {
                if (e.message == message) return true;
            }
            return false;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
};

inline std::string Describe(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool params) {
    std::ostringstream out;
    out << "hwnd=" << hwnd << " msg=0x" << std::hex << message;
    if (params) out << " wParam=0x" << wParam << " lParam=0x" << lParam;
    return out.str();
}

// Compares a logged sequence with the expected one; on a mismatch prints both lists.
inline ::testing::AssertionResult SameSequence(const std::vector<Expect>& expected,
                                               const std::vector<Entry>& actual) {
    bool same = expected.size() == actual.size();
    for (size_t i = 0; same && i < expected.size(); ++i) {
        const Expect& e = expected[i];
        const Entry& a = actual[i];
        same = e.hwnd == a.hwnd && e.message == a.message &&
               (!e.checkParams || (e.wParam == a.wParam && e.lParam == a.lParam));
    }
    if (same) return ::testing::AssertionSuccess();
    std::ostringstream out;
    out << "\nexpected:\n";
    for (const auto& e : expected) out << "  " << Describe(e.hwnd, e.message, e.wParam, e.lParam, e.checkParams) << "\n";
    out << "actual:\n";
    for (const auto& a : actual) out << "  " << Describe(a.hwnd, a.message, a.wParam, a.lParam, true) << "\n";
    return ::testing::AssertionFailure() << out.str();
}

// Keeps only the messages of interest (window creation sends more than a test cares for).
inline std::vector<Entry> Only(const std::vector<Entry>& entries, std::initializer_list<UINT> messages) {
    std::vector<Entry> out;
    for (const auto& e : entries) {
        for (UINT m : messages) {
            if (e.message == m) {
                out.push_back(e);
                break;
            }
        }
    }
    return out;
}

}  // namespace msglog

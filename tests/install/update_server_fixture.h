// Runs the project's update server (tools/update-server) as a child process on a free
// loopback port and points the process's http_proxy at it, as the demo does. The
// installer's own code path is then the production one: the fixed query URL on the
// fake update host, resolved by the proxy. The one way C++ tests and benchmarks start
// the server; needs QUORVANE_SOURCE_DIR.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class UpdateServerProcess {
public:
#ifdef QUORVANE_SAMPLE_PACKAGE
    // Starts the server with the sample package and `switches`.
    bool Start(const std::string& logPath, const std::vector<std::string>& switches) {
        return Start(logPath, switches, QUORVANE_SAMPLE_PACKAGE);
    }
#endif

    // Starts the server serving `package` with `switches`, logging the requests it sees
    // to logPath; false when it did not report a port.
    bool Start(const std::string& logPath, const std::vector<std::string>& switches, const std::string& package) {
        logPath_ = logPath;
        std::vector<std::string> args = {"python3", QUORVANE_SOURCE_DIR "/tools/update-server/update_server.py",
                                         "--port", "0", "--package", package, "--log", logPath};
        args.insert(args.end(), switches.begin(), switches.end());
        int out[2];
        if (pipe(out) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp("python3", argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        port_ = std::atoi(line.c_str());
        if (port_ <= 0) return false;
        setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(port_)).c_str(), 1);
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
        unsetenv("HTTP_PROXY");
        return true;
    }

    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    ~UpdateServerProcess() { Stop(); }

    int port() const { return port_; }

    // The request lines the server logged, in order.
    std::vector<std::string> RequestLines() const {
        std::vector<std::string> lines;
        for (const std::string& block : RequestBlocks()) lines.push_back(block.substr(0, block.find('\n')));
        return lines;
    }

    // Each logged request: its request line followed by its headers.
    std::vector<std::string> RequestBlocks() const {
        std::ifstream in(logPath_);
        std::stringstream all;
        all << in.rdbuf();
        std::vector<std::string> blocks;
        std::string text = all.str();
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find("\n\n\n", at);
            if (end == std::string::npos) end = text.size();
            std::string block = text.substr(at, end - at);
            if (!block.empty()) blocks.push_back(block);
            at = end + 3;
        }
        return blocks;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string logPath_;
};

// Runs this test executable again as a helper process in a named role, for tests that
// need a second process of the layer. The role and its arguments travel in environment
// variables; a role handler registered with KERNEL32_CHILD_ROLE runs before main() and
// ends the process.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace child {

// Starts the role; its stdout is readable through *output when given. Returns the pid.
inline pid_t Start(const std::string& role, const std::string& argument, int* output = nullptr) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.push_back("KERNEL32_TEST_ROLE=" + role);
    environment.push_back("KERNEL32_TEST_ARGUMENT=" + argument);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (output) {
        if (pipe(pipeFds) != 0) return -1;
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    }
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t pid = -1;
    int result = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        close(pipeFds[1]);
        *output = pipeFds[0];
    }
    return result == 0 ? pid : -1;
}

// Reads one line from the child's stdout (empty at end of file).
inline std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

// Exit status of the child, or -1 if it did not exit normally.
inline int Join(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

struct Role {
    Role(const char* name, std::function<int(const std::string&)> body) {
        const char* role = std::getenv("KERNEL32_TEST_ROLE");
        if (!role || std::strcmp(role, name) != 0) return;
        const char* argument = std::getenv("KERNEL32_TEST_ARGUMENT");
        std::_Exit(body(argument ? argument : ""));
    }
};

}  // namespace child

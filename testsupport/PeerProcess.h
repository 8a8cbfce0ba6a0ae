// A helper program that the tests talk to (an HTTP server, a proxy): started without a shell,
// its first output line read (the port it listens on), stopped when the object goes.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zv::test {

// The environment for a started program: this one's, without the shard of the test run. A test
// program that starts itself again for one named test would otherwise look for that test in its
// own shard only and mostly run nothing.
inline std::vector<char*> PeerEnvironment()
{
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("GTEST_SHARD_INDEX=", 0) == 0 || entry.rfind("GTEST_TOTAL_SHARDS=", 0) == 0 ||
            entry.rfind("GTEST_SHARD_STATUS_FILE=", 0) == 0)
            continue;
        env.push_back(*e);
    }
    env.push_back(nullptr);
    return env;
}

class PeerProcess {
public:
    // Starts argv[0] (searched in PATH) with its stdout on a pipe. With readFirstLine the constructor
    // waits for the first line the program prints and keeps it in FirstLine().
    explicit PeerProcess(const std::vector<std::string>& argv, bool readFirstLine = true)
    {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> env = PeerEnvironment();
        int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            throw std::runtime_error("cannot start " + argv[0]);
        }
        out_ = fdopen(fds[0], "r");
        if (readFirstLine) {
            char buf[256];
            if (!fgets(buf, sizeof buf, out_)) {
                Stop();
                throw std::runtime_error(argv[0] + " printed nothing");
            }
            firstLine_ = buf;
            while (!firstLine_.empty() && (firstLine_.back() == '\n' || firstLine_.back() == '\r'))
                firstLine_.pop_back();
        }
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    ~PeerProcess() { Stop(); }

    const std::string& FirstLine() const { return firstLine_; }
    // The next line the program prints (without its line end); empty when its output has ended.
    std::string NextLine()
    {
        char buf[256];
        if (!out_ || !fgets(buf, sizeof buf, out_))
            return {};
        std::string line = buf;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        return line;
    }
    pid_t Pid() const { return pid_; }

    void Stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
        if (out_) {
            fclose(out_);
            out_ = nullptr;
        }
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    std::string firstLine_;
};

// The port an `openssl s_server -accept 127.0.0.1:0` listens on: it prints "ACCEPT 127.0.0.1:<port>",
// possibly after a line about its DH parameters. 0 when its output ends first.
inline int OpenSslServerPort(PeerProcess& server)
{
    std::string line = server.FirstLine();
    while (!line.empty() && line.rfind("ACCEPT", 0) != 0)
        line = server.NextLine();
    return line.empty() ? 0 : std::atoi(line.substr(line.rfind(':') + 1).c_str());
}

// A test server script run by python3 that prints "PORT <n>" once it listens on 127.0.0.1.
class ScriptServer {
public:
    // `what` names the server in the error raised when it does not start.
    ScriptServer(const std::string& script, const std::string& what) : process_({"python3", script})
    {
        const std::string& line = process_.FirstLine();
        if (line.rfind("PORT ", 0) != 0)
            throw std::runtime_error(what + " did not start: " + line);
        port_ = std::stoi(line.substr(5));
    }

    int Port() const { return port_; }
    std::string BaseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    PeerProcess process_;
    int port_ = 0;
};

}  // namespace zv::test

namespace zv::test {

// Runs a program (searched in PATH) without a shell and returns its exit status, or -1 when it
// could not be started or did not exit normally.
inline int RunProgram(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    std::vector<char*> env = PeerEnvironment();
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zv::test

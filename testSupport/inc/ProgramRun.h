// ProgramRun: tests that run the real programs as a person does. ulsactl commands run
// to their end under a limit; ulsa-node, ulsa-radio, an FTP server (pyftpdlib) and
// `ulsactl watch --json` run beside the test and are stopped when their object goes,
// also when the test fails. Every child gets SIGKILL when the test program dies, so a
// test that is killed (a time limit, a crash) leaves nothing running.
//
// The paths of the programs come from the target's compile definitions
// (ulsa_uses_programs() in CMake): ULSACTL_PATH, ULSA_NODE_PATH, ULSA_RADIO_PATH.
//
//   programrun::Node node;                         // ulsa-node in a folder of its own
//   programrun::FtpServer ftp;                     // pyftpdlib on a free loopback port
//   programrun::Program radio = programrun::radioUnit(node, {"--block-size", "512"});
//   programrun::Ran ran = node.ctl({"start", "--ftp", ftp.url("samples"), "--wait"});
//   radio.kill();                                  // SIGKILL
#ifndef PROGRAM_RUN_H
#define PROGRAM_RUN_H

#include "LoopbackPort.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace programrun {

using Clock = std::chrono::steady_clock;
using Environment = std::map<std::string, std::string>;

/// A folder of the test's own, removed with everything in it at the end.
class TempFolder : public testsupport::ScratchFolder {
  public:
    TempFolder() : ScratchFolder("ulsa-run") {}
};

/// How a program that ran to its end went: exit code (128 + signal when killed).
struct Ran {
    int code = -1;
    std::string out;
    std::string err;
    double seconds = 0;
};

inline std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Polls until `done()` holds, at most `limit`; whether it held.
template <class Predicate>
bool pollUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return true;
}

/// Starts argv[0] with stdout and stderr in files and `env` over the test's own
/// environment. The child dies with the test program.
inline pid_t spawn(const std::vector<std::string>& argv, const std::string& out,
                   const std::string& err, const Environment& env = {}) {
    // Everything the child needs is made before the fork: a threaded test may fork.
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (env.count(text.substr(0, text.find('='))) == 0)
            entries.push_back(text);
    }
    for (const auto& [name, value] : env)
        entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    return child;
}

/// Runs a program to its end in `folder` (its output files go there); one that
/// outlives `limit` is killed and fails the test.
inline Ran run(const std::vector<std::string>& argv, const std::string& folder,
               std::chrono::seconds limit = std::chrono::seconds(30), const Environment& env = {}) {
    static std::atomic<int> runs{0};
    const std::string stem = folder + "/run-" + std::to_string(++runs);
    const auto began = Clock::now();
    const pid_t child = spawn(argv, stem + ".out", stem + ".err", env);
    Ran result;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() - began > limit) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            std::string line;
            for (const std::string& arg : argv)
                line += " " + arg;
            ADD_FAILURE() << line << " did not end within " << limit.count() << " s";
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = slurp(stem + ".out");
    result.err = slurp(stem + ".err");
    std::remove((stem + ".out").c_str());
    std::remove((stem + ".err").c_str());
    return result;
}

/// ulsactl with these arguments.
inline std::vector<std::string> ulsactl(std::vector<std::string> args) {
    args.insert(args.begin(), ULSACTL_PATH);
    return args;
}

/// A program beside the test, until stop(), kill() or the end of the object: then
/// SIGTERM, and SIGKILL if it has not ended within 10 s. Its output goes to
/// `logs`.out and `logs`.err.
class Program {
  public:
    Program() = default;
    Program(const std::vector<std::string>& argv, const std::string& logs,
            const Environment& env = {})
        : m_logs(logs), m_pid(spawn(argv, logs + ".out", logs + ".err", env)) {}
    ~Program() { stop(); }
    Program(Program&& other) noexcept { *this = std::move(other); }
    Program& operator=(Program&& other) noexcept {
        if (this != &other) {
            stop();
            m_logs = std::move(other.m_logs);
            m_pid = std::exchange(other.m_pid, -1);
        }
        return *this;
    }

    pid_t pid() const { return m_pid; }
    /// Whether it still runs (not yet ended, or ended and not yet reaped).
    bool running() {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == 0)
            return true;
        m_pid = -1;
        return false;
    }
    /// How it ended, without reaping it: "still runs", "exited with 66", "killed by 9".
    std::string howEnded() const {
        siginfo_t info{};
        if (m_pid <= 0 || waitid(P_PID, static_cast<id_t>(m_pid), &info,
                                 WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
            return m_pid <= 0 ? "ended" : "still runs";
        return info.si_code == CLD_EXITED ? "exited with " + std::to_string(info.si_status)
                                          : "killed by " + std::to_string(info.si_status);
    }
    std::string out() const { return slurp(m_logs + ".out"); }
    std::string err() const { return slurp(m_logs + ".err"); }

    /// Sends the signal and waits for the end, at most 10 s, then kills.
    void stop(int signal = SIGTERM) {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, signal);
        int status = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_pid = -1;
    }
    /// SIGKILL: the program has no chance to say goodbye.
    void kill() { stop(SIGKILL); }

  private:
    std::string m_logs;
    pid_t m_pid = -1;
};

/// ulsa-node in a state folder of its own, up once it listens for links. Its trace
/// goes to trace.log in the state folder, with the masks of `trace` (ULSA_TRACE). A
/// node that ended by itself before the end of the object fails the test.
class Node {
  public:
    explicit Node(const std::string& trace = "") : m_traceMasks(trace) { start(); }
    ~Node() {
        if (m_program.pid() > 0) {
            EXPECT_TRUE(m_program.running()) << "ulsa-node ended by itself: " << m_program.err();
        }
    }

    /// Starts the node (again, after program().kill()) on the same state folder.
    void start() {
        std::filesystem::remove(state() + "/link");  // a killed node leaves its socket
        m_program =
            Program({ULSA_NODE_PATH, "--state", state()}, state() + "/node",
                    {{"ULSA_TRACE", m_traceMasks}, {"ULSA_TRACE_FILE", state() + "/trace.log"}});
        const bool up = pollUntil([this] { return std::filesystem::exists(state() + "/link"); });
        EXPECT_TRUE(up) << "ulsa-node did not listen within 30 s: " << m_program.err();
    }

    const std::string& state() const { return m_state.path(); }
    /// The node's disk folder where sample files are kept while they are fetched.
    std::string sampleFolder() const { return state() + "/d/ulsasample"; }
    std::string trace() const { return slurp(state() + "/trace.log"); }
    Program& program() { return m_program; }

    /// ulsactl with these arguments, at this node, to its end.
    Ran ctl(std::vector<std::string> args,
            std::chrono::seconds limit = std::chrono::seconds(30)) const {
        Ran result = run(at(std::move(args)), state(), limit);
        // A node that is gone tells why in its own error output: the test shows it,
        // even when it then runs out of time and aborts.
        if (result.code != 0 && result.err.find("no node at") != std::string::npos)
            result.err += "ulsa-node " + m_program.howEnded() + "; its error output:\n" +
                          slurp(state() + "/node.err");
        return result;
    }
    /// ulsactl with these arguments, at this node, as argv.
    std::vector<std::string> at(std::vector<std::string> args) const {
        args.push_back("--state");
        args.push_back(state());
        return ulsactl(std::move(args));
    }
    /// The value of one attribute of the analyzer from `ulsactl get`; "" when the get fails.
    std::string attribute(const std::string& name) const {
        const Ran got = ctl({"get", name});
        const std::string prefix = name + "=";
        if (got.code != 0 || got.out.rfind(prefix, 0) != 0)
            return "";
        return got.out.substr(prefix.size(), got.out.find('\n') - prefix.size());
    }

  private:
    std::string m_traceMasks;
    TempFolder m_state;  // outlives the program
    Program m_program;
};

/// ulsa-radio with one unit (RU-1 unless `options` say otherwise), linked to the node.
inline Program radioUnit(const Node& node, std::vector<std::string> options = {}) {
    static std::atomic<int> units{0};
    options.insert(options.begin(), {ULSA_RADIO_PATH, "--state", node.state()});
    return Program(options, node.state() + "/radio-" + std::to_string(++units),
                   {{"ULSA_TRACE_FILE", node.state() + "/radio-trace.log"}});
}

/// An FTP server (pyftpdlib, Debian's python3-pyftpdlib) on a free loopback port, one
/// user who may write, serving a folder of its own; stop() and start() again on the
/// same port.
class FtpServer {
  public:
    FtpServer() { start(); }

    /// Starts the server on a port free at that moment: a restarted server does not
    /// wait for its old port, which another program may have taken while it was down.
    void start() {
        m_port = testsupport::freeLoopbackPort();
        m_program = Program(
            {"/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(m_port),
             "-w", "-d", m_root.path(), "-u", kUser, "-P", kPassword},
            m_logs.path() + "/ftp");
        const bool up = pollUntil([this] { return testsupport::acceptsOnLoopback(m_port); });
        EXPECT_TRUE(up) << "pyftpdlib did not listen on port " << m_port << ": " << m_program.err();
    }
    void stop() { m_program.stop(); }

    /// ftp://USER:PASSWORD@127.0.0.1:PORT/DIR
    std::string url(const std::string& dir, const std::string& password = kPassword) const {
        return "ftp://" + std::string(kUser) + ":" + password +
               "@127.0.0.1:" + std::to_string(m_port) + "/" + dir;
    }
    /// The names of the files in DIR on the server.
    std::vector<std::string> files(const std::string& dir) const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::directory_iterator(m_root.path() + "/" + dir, ignored))
            if (entry.is_regular_file())
                names.push_back(entry.path().filename().string());
        return names;
    }

    static constexpr const char* kUser = "ulsa";
    static constexpr const char* kPassword = "ulsa-secret";

  private:
    TempFolder m_root;
    TempFolder m_logs;
    int m_port = 0;
    Program m_program;
};

/// `ulsactl watch --json` at a node: the indications it has printed so far.
class Watch {
  public:
    explicit Watch(const Node& node)
        : m_logs(node.state() + "/watch-" + std::to_string(++count())),
          m_program(node.at({"watch", "--json"}), m_logs) {}

    Program& program() { return m_program; }
    /// The complete lines printed so far.
    std::vector<std::string> lines() const {
        std::vector<std::string> all;
        std::istringstream text(slurp(m_logs + ".out"));
        for (std::string line; std::getline(text, line);)
            if (!text.eof())
                all.push_back(line);
        return all;
    }
    /// Waits for a line that holds `text`, at most `limit`.
    bool waitFor(const std::string& text,
                 std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        return pollUntil(
            [&] {
                for (const std::string& line : lines())
                    if (line.find(text) != std::string::npos)
                        return true;
                return false;
            },
            limit);
    }

  private:
    static int& count() {
        static int watches = 0;
        return watches;
    }
    std::string m_logs;
    Program m_program;
};

}  // namespace programrun

#endif  // PROGRAM_RUN_H

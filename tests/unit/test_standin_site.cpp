// The stand-in site's command line: help and wrong options end at once with the usage
// instead of starting a server that never exits.
#include "support/core_test.h"

#ifdef MORVANE_STANDIN_SITE

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// How a run of the program ended, and what it wrote.
struct Run {
    bool started = false;
    bool ended = false; // before the deadline; else it was killed
    int status = 0;     // as waitpid gives it
    std::string out, err;
};

// Runs `program` with `arguments`, its output and error read through pipes, its input
// empty; kills it when it has not ended within `limit`.
Run runProgram(const std::string& program, const std::vector<std::string>& arguments,
               std::chrono::milliseconds limit) {
    Run run;
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        return run;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    run.started =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);

    // Both pipes are drained until the program closes them, or until the deadline.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd open[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* into[2] = {&run.out, &run.err};
    bool timedOut = false;
    while (run.started && (open[0].fd >= 0 || open[1].fd >= 0)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(open, 2, static_cast<int>(left.count())) == 0) {
            timedOut = true;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (open[i].fd < 0 || open[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(open[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<size_t>(n));
            } else {
                open[i].fd = -1; // closed by the program (or failed): read no more
            }
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    if (!run.started) {
        return run;
    }
    // The pipes closed: the program is ending; wait for it, within the deadline too.
    pid_t done = 0;
    while (!timedOut && (done = waitpid(child, &run.status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.ended = !timedOut && done == child;
    if (!run.ended) {
        kill(child, SIGKILL);
        waitpid(child, &run.status, 0);
    }
    return run;
}

} // namespace

TEST_CASE("help and wrong options end at once with the usage") {
    struct Row {
        std::string name;
        std::vector<std::string> arguments;
        int exitCode;
        bool usageOnStdout; // else on stderr
    };
    const Row rows[] = {
        {"--help", {"--help"}, 0, true},
        {"-h", {"-h"}, 0, true},
        {"--help after other options", {"--port", "0", "--help"}, 0, true},
        {"unknown option", {"--verbose"}, 2, false},
        {"unknown option with a value", {"--bind", "0.0.0.0"}, 2, false},
        {"bare argument", {"site"}, 2, false},
        {"option without its value", {"--root"}, 2, false},
        {"port not a number", {"--port", "eighty"}, 2, false},
        {"port out of range", {"--port", "65536"}, 2, false},
        {"negative port", {"--port", "-1"}, 2, false},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name.c_str()) {
            // A server that started instead would still be running long after this.
            const Run site =
                runProgram(MORVANE_STANDIN_SITE, row.arguments, std::chrono::milliseconds(30000));
            REQUIRE(site.started);
            REQUIRE_MESSAGE(site.ended, "the stand-in site kept running");
            REQUIRE(WIFEXITED(site.status));
            CHECK(WEXITSTATUS(site.status) == row.exitCode);
            const std::string& usage = row.usageOnStdout ? site.out : site.err;
            INFO("usage: " << usage);
            CHECK((usage.starts_with("Usage: morvane-standin-site ") ||
                   usage.find("\nUsage: morvane-standin-site ") != std::string::npos));
            INFO("error: " << site.err);
            CHECK_MESSAGE(site.err.find("stand-in site on") == std::string::npos,
                          "a server was started");
            if (row.usageOnStdout) {
                CHECK(site.err.empty());
            }
        }
    }
}

#else

TEST_CASE("help and wrong options end at once with the usage") {
    MORVANE_SKIP("the stand-in site is not built here");
}

#endif

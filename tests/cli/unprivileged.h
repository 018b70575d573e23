// The one child-process runner of the command's tests: runs the tessaline
// program (or any other) in a child process, as nobody when asked and the
// tests run as root (root ignores permission bits), capturing its output.
#pragma once

#ifndef _WIN32

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

struct program_result {
    int status = -1;
    std::string out, err;
};

inline std::string tessaline_program()
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "";
    self[n] = '\0';
    // The test program is <build>/tests/cli/cli_tests, the command <build>/tessaline.
    return (std::filesystem::path(self).parent_path() / ".." / ".." / "tessaline").lexically_normal().string();
}

// Makes nobody the owner of path (as root; elsewhere the caller owns it already).
inline void give_to_nobody(const std::string &path)
{
    const struct passwd *nobody = getpwnam("nobody");
    if (geteuid() == 0 && nobody && chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
        ADD_FAILURE() << "chown " << path;
}

// A child started by start_program, its output still to be collected.
struct started_program {
    pid_t pid = -1;
    int out = -1, err = -1;  // read ends of its standard output and error
};

// Starts args as a child process without waiting for it, as nobody when
// drop is set and the tests run as root. A child that hangs is ended by an
// alarm after 20 seconds (status 128 + SIGALRM), so a hang fails the test
// instead of stopping it.
inline started_program start_program(std::vector<std::string> args, bool drop)
{
    if (drop && geteuid() == 0)
        args.insert(args.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    started_program child;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        ADD_FAILURE() << "pipe";
        return child;
    }
    std::fflush(nullptr);
    child.pid = fork();
    if (child.pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        alarm(20);
        close(out[0]);
        close(err[0]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    child.out = out[0];
    child.err = err[0];
    return child;
}

// Collects a started child's output until it closes both streams, then its
// exit status (128 + the signal for a child that was killed).
inline program_result finish_program(const started_program &child)
{
    program_result r;
    if (child.pid < 0)
        return r;
    struct pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
    std::string *into[2] = {&r.out, &r.err};
    for (int open_count = 2; open_count > 0;) {
        if (poll(fds, 2, -1) < 0)
            continue;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !fds[i].revents)
                continue;
            char buffer[4096];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                into[i]->append(buffer, (size_t)got);
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_count--;
            }
        }
    }
    int status = 0;
    waitpid(child.pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// Runs args as a child process and waits for it (see start_program).
inline program_result run_program(std::vector<std::string> args, bool drop)
{
    return finish_program(start_program(std::move(args), drop));
}

inline program_result run_unprivileged(std::vector<std::string> args)
{
    return run_program(std::move(args), true);
}

#endif // _WIN32

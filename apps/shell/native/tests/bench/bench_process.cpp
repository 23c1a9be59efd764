/*
 * Re-runs this binary as a child with its standard output on a pipe, reads the pipe to end of
 * file, reaps the child, and answers the collected text whatever the exit status.
 */
#include "bench_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orlaya::bench {

Result<std::string> run_self(const char* self, const std::vector<std::string>& args,
                             const std::function<void()>& in_child) {
    // The argument list is built before the fork: the child only execs.
    std::vector<char*> argv{const_cast<char*>(self)};
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    // execv needs the argument list ended by a null pointer.
    argv.push_back(nullptr);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        return fail(std::string("pipe: ") + std::strerror(errno));
    }
    pid_t child = fork();
    if (child < 0) {
        int error = errno;
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return fail(std::string("fork: ") + std::strerror(error));
    }
    if (child == 0) {
        if (in_child) {
            in_child();
        }
        // The hook runs before the redirect, so anything it prints still reaches the parent's
        // output.
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        execv(self, argv.data());
        // Only reached when execv fails; _exit skips the copied parent's exit handlers and stdio
        // flushing.
        _exit(127);
    }
    // The parent closes its write end so read reports end of file once the child exits.
    close(pipe_fds[1]);
    std::string output;
    char buffer[256];
    ssize_t got;
    // A read error (-1) ends the loop too, answering whatever arrived so far.
    while ((got = read(pipe_fds[0], buffer, sizeof(buffer))) > 0) {
        output.append(buffer, static_cast<size_t>(got));
    }
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return output;
}

}  // namespace orlaya::bench

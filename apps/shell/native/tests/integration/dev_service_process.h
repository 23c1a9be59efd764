#pragma once

// A development service (tools/dev-services) in a child process on a free loopback port; closing
// its input ends it, so it never outlives the test. Needs ORLAYA_DEV_SERVICES_DIR and
// ORLAYA_NODE_RUNTIME from the build.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

extern char** environ;

namespace orlaya::testing {

class DevServiceProcess {
public:
    // `kind` is passed to the serving script: empty for the agent service, "planning" for the
    // planning service.
    explicit DevServiceProcess(std::string kind = {}) {
        int out[2];
        int in[2];
        if (pipe(out) != 0 || pipe(in) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addchdir_np(&actions, ORLAYA_DEV_SERVICES_DIR);
        std::string node = ORLAYA_NODE_RUNTIME;
        std::string import = "--import";
        std::string tsx = "tsx";
        std::string script = "src/serve-for-tests.ts";
        char* argv[] = {node.data(),
                        import.data(),
                        tsx.data(),
                        script.data(),
                        kind.empty() ? nullptr : kind.data(),
                        nullptr};
        posix_spawn(&pid_, node.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        FILE* output = fdopen(out[0], "r");
        char line[128] = {};
        if (output != nullptr && fgets(line, sizeof line, output) != nullptr) {
            std::sscanf(line, "listening %d", &port_);
        }
        if (output != nullptr) {
            fclose(output);
        }
    }
    ~DevServiceProcess() {
        close(input_);
        int status = 0;
        if (pid_ > 0) {
            waitpid(pid_, &status, 0);
        }
    }
    DevServiceProcess(const DevServiceProcess&) = delete;
    DevServiceProcess& operator=(const DevServiceProcess&) = delete;

    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int port_ = 0;
};

}  // namespace orlaya::testing

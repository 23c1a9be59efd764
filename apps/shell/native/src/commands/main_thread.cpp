#include "commands/main_thread.h"

namespace orlaya::detail {

// Never destroyed: detached threads (research connections) may still wait while the process
// exits, after static objects have gone.
std::mutex& answer_mutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::condition_variable& answer_ready() {
    static auto* ready = new std::condition_variable;
    return *ready;
}

void watch_main_loop() {
    static std::once_flag watching;
    std::call_once(watching, [] {
        platform::on_main_loop_end([] {
            // Taking the lock orders the wake-up after any waiter's check of the flag.
            { std::lock_guard lock(answer_mutex()); }
            answer_ready().notify_all();
        });
    });
}

}  // namespace orlaya::detail

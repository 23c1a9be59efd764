#include <glib.h>

#include <deque>
#include <mutex>
#include <thread>

#include "platform.h"

namespace orlaya::platform {
namespace {

// Static initialisation runs on the process's first thread, which becomes the GTK thread.
const std::thread::id kMainThread = std::this_thread::get_id();

// Tasks for the main thread pass through a queue under our own mutex rather than inside the
// loop's sources: the hand-off is then visible to the thread sanitizer (which cannot see into
// GLib's locks), and tasks still queued when the loop is gone are freed with the queue.
struct MainQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
};

MainQueue& main_queue() {
    static MainQueue queue;
    return queue;
}

gboolean drain(gpointer) {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(main_queue().mutex);
            if (main_queue().tasks.empty()) {
                return G_SOURCE_REMOVE;
            }
            task = std::move(main_queue().tasks.front());
            main_queue().tasks.pop_front();
        }
        task();
    }
}

}  // namespace

bool is_main_thread() { return std::this_thread::get_id() == kMainThread; }

void post_main(std::function<void()> task) {
    if (is_main_thread()) {
        task();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(main_queue().mutex);
        main_queue().tasks.push_back(std::move(task));
    }
    g_main_context_invoke(nullptr, drain, nullptr);
}

}  // namespace orlaya::platform

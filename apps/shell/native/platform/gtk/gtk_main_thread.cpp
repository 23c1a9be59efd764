#include <glib.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "gtk_state.h"

namespace orlaya::platform {
namespace gtk {
namespace {

// Static initialisation runs on the process's first thread, which becomes the GTK thread.
const std::thread::id kMainThread = std::this_thread::get_id();

// Tasks for the main thread pass through a queue under our own mutex rather than inside the
// loop's sources: the hand-off is then visible to the thread sanitizer (which cannot see into
// GLib's locks), and tasks still queued when the loop ends are dropped with the queue. The ended
// flag is set under the same mutex, so no task can slip into the queue after it was emptied.
struct MainQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool scheduled = false;  // a drain is on its way
    bool ended = false;
    std::vector<std::function<void()>> end_listeners;
};

// Never destroyed: detached threads may still post while the process exits, after static
// objects have gone.
MainQueue& main_queue() {
    static auto* queue = new MainQueue;
    return *queue;
}

std::atomic<bool> loop_ended{false};

void run_task(const std::function<void()>& task) {
    guarded("a task on the main thread", [&] { task(); });
}

// Runs the tasks queued so far; tasks queued meanwhile get a drain of their own, so a stream of
// hand-offs cannot hold the loop inside one callback.
gboolean drain(gpointer) {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(main_queue().mutex);
        tasks.swap(main_queue().tasks);
        main_queue().scheduled = false;
    }
    for (auto& task : tasks) {
        run_task(task);
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

void log_failure(const char* where, const char* what) noexcept {
    std::fprintf(stderr, "Orlaya Browser: %s failed: %s\n", where, what);
}

void end_main_loop() {
    std::deque<std::function<void()>> dropped;
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard<std::mutex> lock(main_queue().mutex);
        if (main_queue().ended) {
            return;
        }
        main_queue().ended = true;
        loop_ended.store(true);
        dropped.swap(main_queue().tasks);
        listeners = main_queue().end_listeners;
    }
    // Outside the lock: a task's destructor may post again (and is dropped in turn).
    dropped.clear();
    for (const auto& listener : listeners) {
        guarded("a listener of the main loop's end", [&] { listener(); });
    }
}

}  // namespace gtk

bool is_main_thread() {
    return std::this_thread::get_id() == gtk::kMainThread;
}

bool main_loop_ended() {
    return gtk::loop_ended.load();
}

void post_main(std::function<void()> task) {
    if (main_loop_ended()) {
        return;
    }
    if (is_main_thread()) {
        gtk::run_task(task);
        return;
    }
    bool schedule = false;
    std::function<void()> dropped;  // goes after the lock is released
    {
        std::lock_guard<std::mutex> lock(gtk::main_queue().mutex);
        if (gtk::main_queue().ended) {
            dropped = std::move(task);
        } else {
            gtk::main_queue().tasks.push_back(std::move(task));
            schedule = !std::exchange(gtk::main_queue().scheduled, true);
        }
    }
    // Always a source of the loop, never g_main_context_invoke: that runs the function on the
    // calling thread whenever it can take the context, which a worker can between two turns of
    // the loop.
    if (schedule) {
        g_idle_add_full(G_PRIORITY_DEFAULT, gtk::drain, nullptr, nullptr);
    }
}

void on_main_loop_end(std::function<void()> listener) {
    {
        std::lock_guard<std::mutex> lock(gtk::main_queue().mutex);
        if (!gtk::main_queue().ended) {
            gtk::main_queue().end_listeners.push_back(std::move(listener));
            return;
        }
    }
    listener();
}

}  // namespace orlaya::platform

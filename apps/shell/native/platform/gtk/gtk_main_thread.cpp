#include <glib.h>

#include <thread>

#include "platform.h"

namespace orlaya::platform {
namespace {

// Static initialisation runs on the process's first thread, which becomes the GTK thread.
const std::thread::id kMainThread = std::this_thread::get_id();

gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void free_task(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

bool is_main_thread() {
    return std::this_thread::get_id() == kMainThread;
}

void post_main(std::function<void()> task) {
    // The destroy notify frees the closure even when the source never runs (loop gone).
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task,
                               new std::function<void()>(std::move(task)), free_task);
}

}  // namespace orlaya::platform

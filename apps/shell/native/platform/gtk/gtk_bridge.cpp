/*
 * Connects a window's web page to native command handling and pushes events back to it. Each
 * message from the page is answered only if the page address passes is_trusted_page_uri; it is
 * parsed into a name and args and handed to the configured call handler. The handler gets a reply
 * callback that answers once, on the main thread, with an "ok" or "error" JSON envelope. Events
 * travel the other way as [event, payload] entries, gathered per window label in a shared outbox
 * and flushed by one idle callback. new_bridge_content_manager wires each window's content manager
 * to both paths.
 */
#include <jsc/jsc.h>

#include <atomic>
#include <map>
#include <memory>

#include "bridge_shim.h"
#include "gtk_state.h"
#include "orlaya/json_string.h"

namespace orlaya::platform {
namespace gtk {
namespace {

// Invalid UTF-8 is replaced during a dump rather than making the library throw.
constexpr auto kJsonReplace = Json::error_handler_t::replace;

void write_json(std::string& out, const Json& value);

void write_json_string(std::string& out, std::string_view text) {
    // Ill-formed text takes the library's path, which replaces what it cannot encode.
    if (!append_json_string(out, text)) {
        out += Json(std::string(text)).dump(-1, ' ', false, kJsonReplace);
    }
}

// The library's compact form, with strings (where large payloads such as terminal output live)
// written by the fast writer.
void write_json(std::string& out, const Json& value) {
    if (value.is_string()) {
        write_json_string(out, value.get_ref<const std::string&>());
    } else if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            // The exchange yields true only on the first pass, so members a, b and c come out as
            // "a,b,c" with no leading comma.
            out += std::exchange(first, false) ? "" : ",";
            write_json_string(out, key);
            out += ':';
            write_json(out, member);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            out += std::exchange(first, false) ? "" : ",";
            write_json(out, element);
        }
        out += ']';
    } else {
        // Numbers, booleans and null take the library's compact dump, since an indent of -1 means
        // no whitespace.
        out += value.dump(-1, ' ', false, kJsonReplace);
    }
}

std::string dump(const Json& value) {
    std::string out;
    write_json(out, value);
    return out;
}

// `[event, payload]`, without copying a payload that may be large.
std::string event_entry(std::string_view event, const Json& payload) {
    // For event "ready" with payload {"id":1}, this builds ["ready",{"id":1}].
    std::string out = "[";
    write_json_string(out, event);
    out += ',';
    write_json(out, payload);
    out += ']';
    return out;
}

// The reply object belongs to the main thread, so its last reference is dropped there even when
// a pool task held it last.
struct PendingReply {
    // Takes a reference on both the reply and the value's context; the context is needed later to
    // build the answer string value in send_reply.
    PendingReply(WebKitScriptMessageReply* message_reply, JSCValue* value)
        : reply(webkit_script_message_reply_ref(message_reply)),
          context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        // The lambda copies the raw pointers, because a posted release runs after this object is
        // already gone.
        auto release = [reply = reply, context = context] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        };
        if (is_main_thread()) {
            release();
        } else {
            post_main(release);
        }
    }

    WebKitScriptMessageReply* reply;
    JSCContext* context;
    // The page gets one answer: the first one sent.
    std::atomic<bool> answered{false};
};

void send_reply(const PendingReply& pending, const Result<Json>& answer) {
    // Only C calls past the text, and dumping replaces what it cannot encode.
    Json envelope = answer ? Json{{"ok", *answer}} : Json{{"error", answer.error()}};
    std::string text = dump(envelope);
    GObjectPtr<JSCValue> value =
        GObjectPtr<JSCValue>::adopt(jsc_value_new_string(pending.context, text.c_str()));
    webkit_script_message_reply_return_value(pending.reply, value.get());
}

Reply make_reply(std::shared_ptr<PendingReply> pending) {
    // Every closure made from the same PendingReply shares one answered flag, so only the first
    // call across all of them sends anything.
    return [pending = std::move(pending)](Result<Json> answer) {
        if (pending->answered.exchange(true)) {
            return;
        }
        if (is_main_thread()) {
            send_reply(*pending, answer);
            return;
        }
        // The posted task holds pending, which keeps reply and context alive until the send runs
        // on the main thread.
        post_main([pending, answer = std::move(answer)] { send_reply(*pending, answer); });
    };
}

Result<IncomingCall> parse_message(JSCValue* value, const std::string& label) {
    if (!jsc_value_is_string(value)) {
        return fail("malformed command message: expected text");
    }
    char* raw = jsc_value_to_string(value);
    // With exceptions off, bad JSON yields a discarded value instead of throwing.
    Json message = Json::parse(raw, nullptr, false);
    g_free(raw);
    if (message.is_discarded() || !message.is_object()) {
        return fail("malformed command message: not a JSON object");
    }
    auto name = message.find("name");
    if (name == message.end() || !name->is_string()) {
        return fail("malformed command message: missing command name");
    }
    auto args = message.find("args");
    // A missing args becomes an empty object, and any other args type is kept as is. For example,
    // {"name":"open","args":[1]} gives the name "open" and the args [1].
    return IncomingCall{.window_label = label,
                        .name = name->get<std::string>(),
                        .args = args == message.end() ? Json::object() : *args};
}

void receive(const std::string& label, JSCValue* value, Reply answer) {
    // The page address is checked before the message is parsed, so a refused page gets only the
    // generic refusal. A missing window or a null address is refused the same way.
    auto window = state().windows.find(label);
    const char* uri =
        window == state().windows.end() ? nullptr : webkit_web_view_get_uri(window->second.view);
    if (uri == nullptr || !is_trusted_page_uri(uri)) {
        answer(fail("the command bridge is not available on this page"));
        return;
    }
    auto call = parse_message(value, label);
    if (call) {
        // The address is recorded only on a successfully parsed call.
        call->page_uri = uri;
    }
    if (!call) {
        answer(fail(call.error()));
        return;
    }
    if (!state().config.on_call) {
        answer(fail("command not found: " + call->name));
        return;
    }
    // The handler now owns the reply and may answer later, from any thread.
    state().config.on_call(std::move(*call), std::move(answer));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    // data is the heap copy of the label made when the signal was connected.
    const std::string& label = *static_cast<std::string*>(data);
    std::shared_ptr<PendingReply> pending;
    try {
        // If this allocation throws, pending stays null and no answer can be sent.
        pending = std::make_shared<PendingReply>(reply, value);
        receive(label, value, make_reply(pending));
    } catch (const std::exception& error) {
        log_failure("a command call", error.what());
        // A page whose call went unanswered would wait for ever; unless an answer went out
        // already, it learns what failed.
        if (pending) {
            guarded("answering a failed command call", [&] {
                // A fresh closure still shares the answered flag, so this does nothing if the
                // handler already replied.
                make_reply(pending)(fail(std::string("command call failed: ") + error.what()));
            });
        }
    } catch (...) {
        log_failure("a command call", "unknown error");
        if (pending) {
            guarded("answering a failed command call",
                    [&] { make_reply(pending)(fail("command call failed: unknown error")); });
        }
    }
    // Returning TRUE tells the engine the message is handled, even when handling failed.
    return TRUE;
}

// This is the destroy notify for the label copy; it runs when the signal connection is dropped.
void free_string(gpointer data, GClosure*) {
    delete static_cast<std::string*>(data);
}

// Events are batched per window and delivered in one script run per main-loop turn, so a burst
// of events costs one page round trip instead of one each.
struct Outbox {
    // The mutex guards both pending and scheduled.
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> pending;  // label -> comma-joined entries
    // scheduled is true from the moment a flush is queued until that flush swaps the outbox out.
    bool scheduled = false;
};

Outbox& outbox() {
    static Outbox instance;
    return instance;
}

// The script uses the argument named batch from the dictionary below, and it does nothing if the
// page has no window.__ORLAYA__.
constexpr const char* kDeliverBatch =
    "window.__ORLAYA__&&window.__ORLAYA__.__deliver(JSON.parse(batch));";

void flush_events() {
    std::map<std::string, std::string, std::less<>> batches;
    {
        std::lock_guard<std::mutex> lock(outbox().mutex);
        // The outbox is swapped out and scheduled is cleared under the lock. Events queued during
        // delivery therefore start a new flush instead of being lost.
        batches.swap(outbox().pending);
        outbox().scheduled = false;
    }
    for (auto& [label, entries] : batches) {
        auto window = state().windows.find(label);
        // Entries for a window that has since closed are dropped.
        if (window == state().windows.end()) {
            continue;
        }
        // The batch travels as a value, not as script text: a large text (terminal output) in
        // a script would be lexed escape by escape and then interned by the engine.
        std::string batch = "[" + entries + "]";
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert_value(&arguments, "batch", g_variant_new_string(batch.c_str()));
        // The engine only borrows the arguments; the reference stays ours.
        GVariant* values = g_variant_ref_sink(g_variant_dict_end(&arguments));
        // There is no callback or cancellable, so delivery is fire-and-forget, and a length of -1
        // means the script is NUL-terminated.
        webkit_web_view_call_async_javascript_function(window->second.view, kDeliverBatch, -1,
                                                       values, nullptr, nullptr, nullptr, nullptr,
                                                       nullptr);
        g_variant_unref(values);
    }
}

// Suppose three events are queued before the loop runs. Only the first finds scheduled false and
// adds an idle source; the other two append, and one flush delivers all three.
void queue_event(const std::string& label, const std::string& entry) {
    bool schedule = false;
    {
        std::lock_guard<std::mutex> lock(outbox().mutex);
        std::string& batch = outbox().pending[label];
        if (!batch.empty()) {
            batch += ',';
        }
        batch += entry;
        schedule = !std::exchange(outbox().scheduled, true);
    }
    if (schedule) {
        // Always through the loop, even from the main thread, so bursts coalesce.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer) -> gboolean {
                guarded("delivering events", flush_events);
                // G_SOURCE_REMOVE makes the idle source run once; the next queue_event adds a new
                // one.
                return G_SOURCE_REMOVE;
            },
            nullptr, nullptr);
    }
}

}  // namespace

WebKitUserContentManager* new_bridge_content_manager(const std::string& window_label) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // The signal is connected before the handler is registered. The label copy lives as long as
    // the connection and is freed by free_string.
    g_signal_connect_data(manager, "script-message-with-reply-received::orlaya",
                          G_CALLBACK(on_message), new std::string(window_label), free_string,
                          GConnectFlags{});
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandler,
                                                                           kBridgeWorld);
    auto add = [manager](const char* source, const char* world) {
        // Both scripts go into the top frame only and run at document start, before the page's own
        // scripts.
        constexpr auto kFrames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
        constexpr auto kWhen = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
        WebKitUserScript* script =
            world == nullptr
                ? webkit_user_script_new(source, kFrames, kWhen, nullptr, nullptr)
                : webkit_user_script_new_for_world(source, kFrames, kWhen, world, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        // The manager keeps its own reference to the script, so ours is dropped here.
        webkit_user_script_unref(script);
    };
    // The isolated shim runs in the bridge world, and the page shim runs in the page's main world.
    add(kIsolatedShim, kBridgeWorld);
    add(kPageShim, nullptr);
    return manager;
}

}  // namespace gtk

using gtk::state;

// The window is looked up in bridge_windows under bridge_mutex. Success means the event is queued,
// not delivered: the flush still drops it if the window is gone by then.
Result<void> emit_to(std::string_view window_label, std::string_view event, const Json& payload) {
    if (main_loop_ended()) {
        return fail(kMainLoopEndedMessage);
    }
    {
        std::lock_guard<std::mutex> lock(state().bridge_mutex);
        if (!state().bridge_windows.contains(window_label)) {
            return fail("window not found: " + std::string(window_label));
        }
    }
    gtk::queue_event(std::string(window_label), gtk::event_entry(event, payload));
    return {};
}

Result<void> emit_all(std::string_view event, const Json& payload) {
    if (main_loop_ended()) {
        return fail(kMainLoopEndedMessage);
    }
    std::vector<std::string> labels;
    {
        std::lock_guard<std::mutex> lock(state().bridge_mutex);
        // The labels are copied so the lock is released before queueing. With no windows the call
        // succeeds and queues nothing.
        labels.assign(state().bridge_windows.begin(), state().bridge_windows.end());
    }
    // The entry is serialized once and appended to every window's batch.
    std::string entry = gtk::event_entry(event, payload);
    for (const auto& label : labels) {
        gtk::queue_event(label, entry);
    }
    return {};
}

}  // namespace orlaya::platform

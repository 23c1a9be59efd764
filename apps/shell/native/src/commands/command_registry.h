#pragma once

// The one registry of named commands the trusted pages call. Arguments are declared with their
// types and checked before any handler runs, so a handler only ever sees well-formed input.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "orlaya/result.h"

namespace orlaya {

// Keeps members in the order they were set, so fixed-shape records reach the page as declared.
// Generic maps that must come out sorted are built as nlohmann::json and converted.
using Json = nlohmann::ordered_json;

// Blocking commands answer asynchronously like Async ones but may hold their thread for long (paced
// streams, installations), so they run on the growable blocking pool instead of the small one.
enum class Mode { Sync, Async, Blocking };
enum class ArgType { Text, Number, Bool, TextList, Any };
enum class Presence { Required, Optional };

struct ArgSpec {
    std::string name;
    ArgType type;
    Presence presence = Presence::Required;
};

// Who called: handlers that act on "their" window (the social console) read it from here.
struct CallContext {
    std::string window_label;
    std::string page_uri;  // the calling page's address when the call arrived
};

// The declared arguments of one call, already checked. An optional argument that was absent or
// null is not present here. Reading an argument the command does not declare, or one that is
// absent, or reading it as another type than declared, is an error text naming both: a
// handler's mistake, which its caller sees instead of undefined behaviour.
class Args {
public:
    Args(std::string command, std::vector<ArgSpec> declared, Json values)
        : command_(std::move(command)),
          declared_(std::move(declared)),
          values_(std::move(values)) {}

    [[nodiscard]] Result<std::string> text(std::string_view name) const;
    [[nodiscard]] Result<double> number(std::string_view name) const;
    [[nodiscard]] Result<bool> boolean(std::string_view name) const;
    [[nodiscard]] Result<std::vector<std::string>> text_list(std::string_view name) const;
    // Null when absent.
    [[nodiscard]] Result<Json> any(std::string_view name) const;
    // Nothing when absent.
    [[nodiscard]] Result<std::optional<std::string>> optional_text(std::string_view name) const;
    bool has(std::string_view name) const;

private:
    // The value of a declared argument of `type`; null when it is absent.
    Result<const Json*> find(std::string_view name, ArgType type) const;

    std::string command_;
    std::vector<ArgSpec> declared_;
    Json values_;
};

// The first failure among arguments read together, if any.
template <class... T>
[[nodiscard]] std::optional<std::string> first_failure(const Result<T>&... reads) {
    std::optional<std::string> failure;
    auto note = [&failure](const auto& read) {
        if (!failure && !read) {
            failure = read.error();
        }
    };
    (note(reads), ...);
    return failure;
}

using Handler = std::function<Result<Json>(const CallContext&, const Args&)>;

struct CommandSpec {
    std::string name;
    Mode mode;
    std::vector<ArgSpec> args;
    Handler handler;
};

class CommandRegistry {
public:
    // Registering a name twice is a programming error that start-up reports.
    [[nodiscard]] Result<void> add(CommandSpec spec);
    // Adds each in turn; stops at the first name already taken.
    [[nodiscard]] Result<void> add_all(std::vector<CommandSpec> specs);
    const CommandSpec* find(std::string_view name) const;
    size_t size() const { return commands_.size(); }
    // Every registered name, in byte order.
    std::vector<std::string> names() const;

private:
    std::map<std::string, CommandSpec, std::less<>> commands_;
};

// Checks `raw` against the declared arguments of `spec`; the error names the command and the
// first offending argument.
[[nodiscard]] Result<Args> extract_args(const CommandSpec& spec, const Json& raw);

// Runs a handler and turns anything it throws into an error text, so no handler can take the
// process down.
[[nodiscard]] Result<Json> invoke_guarded(const CommandSpec& spec, const CallContext& context,
                                          const Args& args);

}  // namespace orlaya

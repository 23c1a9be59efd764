/*
 * Checks a call's JSON arguments against a command's declared arguments and hands the handler an
 * Args whose typed getters check each read against the declaration again. extract_args copies only
 * declared arguments into a fresh object, leaving out undeclared keys and absent optional ones.
 * Args::find looks the name up in the declaration, compares the requested type, and returns a
 * pointer into that object or null. Commands live in a name-ordered map, so lookups take a
 * string_view and names() comes out sorted. invoke_guarded turns a handler's exceptions into
 * failed results.
 */
#include "commands/command_registry.h"

#include <algorithm>
#include <exception>

namespace orlaya {
namespace {

// Wording for error messages; the trailing return covers an enum value outside the listed cases.
const char* type_name(ArgType type) {
    switch (type) {
        case ArgType::Text:
            return "text";
        case ArgType::Number:
            return "a number";
        case ArgType::Bool:
            return "a boolean";
        case ArgType::TextList:
            return "a list of text";
        case ArgType::Any:
            return "any value";
    }
    return "?";
}

// All three numeric storage kinds are reported as one kind, matching how Number accepts them.
const char* json_kind(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::string:
            return "text";
        case Json::value_t::array:
            return "a list";
        case Json::value_t::object:
            return "an object";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return "a number";
        default:
            return "an unsupported value";
    }
}

// TextList needs every item to be text, so an empty array matches; Number accepts integers and
// floats alike.
bool matches(ArgType type, const Json& value) {
    switch (type) {
        case ArgType::Text:
            return value.is_string();
        case ArgType::Number:
            return value.is_number();
        case ArgType::Bool:
            return value.is_boolean();
        case ArgType::TextList:
            if (!value.is_array()) {
                return false;
            }
            for (const auto& item : value) {
                if (!item.is_string()) {
                    return false;
                }
            }
            return true;
        case ArgType::Any:
            return true;
    }
    return false;
}

std::string arg_error(const CommandSpec& spec, const ArgSpec& arg, std::string_view what) {
    return "invalid argument `" + arg.name + "` for command `" + spec.name +
           "`: " + std::string(what);
}

}  // namespace

Result<const Json*> Args::find(std::string_view name, ArgType type) const {
    // Checking the declaration first makes a handler's misspelt or undeclared name an error rather
    // than a silent absence.
    auto declared = std::ranges::find(declared_, name, &ArgSpec::name);
    if (declared == declared_.end()) {
        return fail("command `" + command_ + "` read argument `" + std::string(name) +
                    "`, which it does not declare");
    }
    // The type is judged against the declaration, not the stored value, so a handler reading a
    // Number argument as text fails.
    if (declared->type != type) {
        return fail("command `" + command_ + "` read argument `" + std::string(name) + "` as " +
                    type_name(type) + ", but declares it as " + type_name(declared->type));
    }
    auto it = values_.find(name);
    // Null means the argument was not stored by extract_args: an optional one that was absent, or
    // one sent as null, for any type but Any.
    return it == values_.end() ? nullptr : &*it;
}

namespace {

// Used by the required getters: it passes on find's error, fails on an absent argument, and
// otherwise converts the value with get<T>.
template <class T>
Result<T> required(const Result<const Json*>& found, const std::string& command,
                   std::string_view name) {
    if (!found) {
        return fail(found.error());
    }
    if (*found == nullptr) {
        return fail("command `" + command + "` read argument `" + std::string(name) +
                    "`, which is absent");
    }
    return (*found)->get<T>();
}

}  // namespace

Result<std::string> Args::text(std::string_view name) const {
    return required<std::string>(find(name, ArgType::Text), command_, name);
}

Result<double> Args::number(std::string_view name) const {
    // An integer sent by the page is converted to double here.
    return required<double>(find(name, ArgType::Number), command_, name);
}

Result<bool> Args::boolean(std::string_view name) const {
    return required<bool>(find(name, ArgType::Bool), command_, name);
}

Result<std::vector<std::string>> Args::text_list(std::string_view name) const {
    return required<std::vector<std::string>>(find(name, ArgType::TextList), command_, name);
}

Result<Json> Args::any(std::string_view name) const {
    auto found = find(name, ArgType::Any);
    if (!found) {
        return fail(found.error());
    }
    // An Any argument sent as null is stored, and it reads back as null just like an absent one.
    return *found == nullptr ? Json(nullptr) : **found;
}

Result<std::optional<std::string>> Args::optional_text(std::string_view name) const {
    auto found = find(name, ArgType::Text);
    if (!found) {
        return fail(found.error());
    }
    if (*found == nullptr) {
        // Absence is a success holding an empty optional, unlike text(), which fails.
        return std::optional<std::string>();
    }
    return (*found)->get<std::string>();
}

bool Args::has(std::string_view name) const {
    // Looks only at stored values, with no declaration check, so an undeclared or absent name
    // gives false.
    return values_.contains(name);
}

Result<void> CommandRegistry::add(CommandSpec spec) {
    // Duplicates are refused up front, since emplace would otherwise quietly keep the first spec.
    if (commands_.contains(spec.name)) {
        return fail("command registered twice: " + spec.name);
    }
    // The key is copied out first because spec is moved into the map in the same call, and
    // argument evaluation order is unspecified.
    std::string name = spec.name;
    commands_.emplace(std::move(name), std::move(spec));
    return {};
}

Result<void> CommandRegistry::add_all(std::vector<CommandSpec> specs) {
    for (auto& spec : specs) {
        // Specs added before a failing one stay registered.
        auto added = add(std::move(spec));
        if (!added) {
            return added;
        }
    }
    return {};
}

const CommandSpec* CommandRegistry::find(std::string_view name) const {
    // The transparent comparator lets a string_view key be looked up without building a string.
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandRegistry::names() const {
    std::vector<std::string> all;
    all.reserve(commands_.size());
    for (const auto& [name, spec] : commands_) {
        all.push_back(name);
    }
    return all;
}

Result<Args> extract_args(const CommandSpec& spec, const Json& raw) {
    // Pages may omit the object entirely for commands without arguments.
    if (!raw.is_null() && !raw.is_object()) {
        return fail("invalid arguments for command `" + spec.name + "`: expected an object, got " +
                    json_kind(raw));
    }
    // A fresh object holding only declared names, so unknown keys the page sent never reach the
    // handler.
    Json values = Json::object();
    for (const auto& arg : spec.args) {
        const Json* value = nullptr;
        if (raw.is_object()) {
            auto it = raw.find(arg.name);
            if (it != raw.end()) {
                value = &*it;
            }
        }
        // "Any" accepts null as a value; for every other type null means absent.
        bool absent = value == nullptr || (value->is_null() && arg.type != ArgType::Any);
        // For example, an optional Text argument sent as null is skipped and later reads as
        // absent, while a required one fails as missing.
        if (absent) {
            if (arg.presence == Presence::Optional) {
                continue;
            }
            return fail(arg_error(spec, arg, "missing required argument"));
        }
        // Only the first offending argument is reported, in declaration order.
        if (!matches(arg.type, *value)) {
            return fail(arg_error(
                spec, arg,
                std::string("expected ") + type_name(arg.type) + ", got " + json_kind(*value)));
        }
        values[arg.name] = *value;
    }
    return Args(spec.name, spec.args, std::move(values));
}

Result<Json> invoke_guarded(const CommandSpec& spec, const CallContext& context, const Args& args) {
    try {
        // A failure the handler returns passes through unchanged; only thrown errors get the
        // command name prefixed.
        return spec.handler(context, args);
    } catch (const std::exception& error) {
        return fail(spec.name + " failed: " + error.what());
    } catch (...) {
        return fail(spec.name + " failed: unknown error");
    }
}

}  // namespace orlaya

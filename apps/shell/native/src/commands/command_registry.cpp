#include "commands/command_registry.h"

#include <exception>

namespace orlaya {
namespace {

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

const std::string& Args::text(std::string_view name) const {
    return values_.find(name)->get_ref<const std::string&>();
}

double Args::number(std::string_view name) const {
    return values_.find(name)->get<double>();
}

bool Args::boolean(std::string_view name) const {
    return values_.find(name)->get<bool>();
}

std::vector<std::string> Args::text_list(std::string_view name) const {
    return values_.find(name)->get<std::vector<std::string>>();
}

const Json& Args::any(std::string_view name) const {
    static const Json null_value;
    auto it = values_.find(name);
    return it == values_.end() ? null_value : *it;
}

std::optional<std::string> Args::optional_text(std::string_view name) const {
    auto it = values_.find(name);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

bool Args::has(std::string_view name) const {
    return values_.contains(name);
}

Result<void> CommandRegistry::add(CommandSpec spec) {
    if (commands_.contains(spec.name)) {
        return fail("command registered twice: " + spec.name);
    }
    std::string name = spec.name;
    commands_.emplace(std::move(name), std::move(spec));
    return {};
}

Result<void> CommandRegistry::add_all(std::vector<CommandSpec> specs) {
    for (auto& spec : specs) {
        auto added = add(std::move(spec));
        if (!added) {
            return added;
        }
    }
    return {};
}

const CommandSpec* CommandRegistry::find(std::string_view name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

Result<Args> extract_args(const CommandSpec& spec, const Json& raw) {
    // Pages may omit the object entirely for commands without arguments.
    if (!raw.is_null() && !raw.is_object()) {
        return fail("invalid arguments for command `" + spec.name + "`: expected an object, got " +
                    json_kind(raw));
    }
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
        if (absent) {
            if (arg.presence == Presence::Optional) {
                continue;
            }
            return fail(arg_error(spec, arg, "missing required argument"));
        }
        if (!matches(arg.type, *value)) {
            return fail(arg_error(
                spec, arg,
                std::string("expected ") + type_name(arg.type) + ", got " + json_kind(*value)));
        }
        values[arg.name] = *value;
    }
    return Args(std::move(values));
}

Result<Json> invoke_guarded(const CommandSpec& spec, const CallContext& context, const Args& args) {
    try {
        return spec.handler(context, args);
    } catch (const std::exception& error) {
        return fail(spec.name + " failed: " + error.what());
    } catch (...) {
        return fail(spec.name + " failed: unknown error");
    }
}

}  // namespace orlaya

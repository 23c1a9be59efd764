#pragma once

// The offline assistant: classifies a query by keywords and streams a canned German answer to
// every window, one character at a time, so the assistant panel can show it being typed.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_registry.h"

namespace orlaya {

struct AiIntent {
    std::string category;  // "build", "social" or "search"
    float confidence = 1.0F;
    std::optional<std::string> action_route;
};

Json to_json(const AiIntent& intent);

AiIntent detect_intent(std::string_view query);
// Unrecognised categories get the "search" forms.
std::string mock_stream_text(std::string_view category, std::string_view query);
std::vector<std::string> ecosystem_suggestions(std::string_view category, std::string_view query);

struct StreamSeams {
    // Delivers one event to every window; defaults to the platform's broadcast.
    std::function<Result<void>(std::string_view event, const Json& payload)> emit;
    // Runs before every chunk; defaults to the 12 ms typing pace.
    std::function<void()> pause;
};

StreamSeams default_stream_seams();

// Streams the answer (meta, one chunk per character, done) and returns the whole response. A
// failed emission ends the stream at once with that error.
[[nodiscard]] Result<Json> process_ai_omni_query(const std::string& query,
                                                 const std::string& query_id,
                                                 const StreamSeams& seams);

[[nodiscard]] Result<void> register_ai_bridge_commands(CommandRegistry& registry);

}  // namespace orlaya

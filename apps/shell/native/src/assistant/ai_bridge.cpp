/*
 * Answers assistant queries by sorting the text into build, social or search with keyword matches.
 * It picks fixed German reply text and suggestions for that category and streams the reply to the
 * page as events. process_ai_omni_query sends one meta event, one chunk per element of
 * utf8_characters and a done event, all tagged with the query id. It then returns the whole answer
 * as the command's result. Emitting and pausing go through StreamSeams; the default seams
 * broadcast to all windows and sleep 12 ms per character.
 */
#include "assistant/ai_bridge.h"

#include <charconv>
#include <chrono>
#include <thread>

#include "orlaya/utf8.h"
#include "platform.h"

namespace orlaya {
namespace {

// Pause before each streamed character: a 100-character reply takes at least 1.2 s.
constexpr auto kCharacterPace = std::chrono::milliseconds(12);

// Every keyword is ASCII, so only characters whose lower case is ASCII can change a match:
// the ASCII capitals and the Kelvin sign (which lower-cases to "k"). Every other character
// lower-cases to non-ASCII text (or "i" with a combining dot, which no keyword can continue),
// so folding just these gives the same hits as full Unicode lower-casing.
std::string fold_for_keywords(std::string_view text) {
    // Bytes are copied one for one except the three-byte sequence below, so the folded text is
    // never longer than the input.
    std::string folded;
    folded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            folded.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if (text.substr(i, 3) == "\xE2\x84\xAA") {
            folded.push_back('k');
            // Together with the loop's increment this moves past all three bytes.
            i += 2;
        } else {
            folded.push_back(c);
        }
    }
    return folded;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
    for (auto word : words) {
        // Plain substring search, so a keyword also hits inside longer words: 'baum' matches
        // 'bau'.
        if (text.find(word) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

Json to_json(const AiIntent& intent) {
    Json json;
    json["category"] = intent.category;
    // The page sees the float's shortest decimal form (0.95, not 0.949999988...).
    char digits[32];
    // to_chars without a precision writes the shortest text that reads back as the same float;
    // parsing that text as a double avoids widening the float's binary value.
    auto written = std::to_chars(digits, digits + sizeof(digits), intent.confidence);
    json["confidence"] = std::stod(std::string(digits, written.ptr));
    // A missing route is sent as null rather than left out, so the key is always present.
    json["actionRoute"] = intent.action_route ? Json(*intent.action_route) : Json(nullptr);
    return json;
}

AiIntent detect_intent(std::string_view query) {
    std::string lower = fold_for_keywords(query);
    // Categories are tried in order, so build wins when both kinds match: 'Deploy a post' folds to
    // 'deploy a post' and returns build with 0.95.
    if (contains_any(lower, {"bau", "deploy", "code", "build", "fablon"})) {
        return {"build", 0.95F, "tamberlyx://code"};
    }
    if (contains_any(lower, {"post", "link", "social", "linkedin"})) {
        return {"social", 0.92F, "tamberlyx://maestrel"};
    }
    // Anything else is a search, with confidence 1.0 and no route.
    return {"search", 1.0F, std::nullopt};
}

std::string mock_stream_text(std::string_view category, std::string_view query) {
    if (category == "social") {
        return "Analysiere Trends\u2026 Ich habe einen LinkedIn-Post basierend auf deiner Eingabe "
               "generiert. Du kannst ihn direkt an das Maestrel-Content-Board senden.";
    }
    if (category == "build") {
        return "Ich habe dein Entwicklungsprojekt erkannt. Ich kann direkt eine lokale "
               "Entwicklungsumgebung aufsetzen oder das Projekt \u00fcber den F12-Drawer "
               "deployen.";
    }
    // Only the search reply quotes the query itself.
    return "Hier sind die Suchergebnisse f\u00fcr \"" + std::string(query) +
           "\". Ich habe die wichtigsten Quellen aggregiert und strukturiert zusammengefasst.";
}

std::vector<std::string> ecosystem_suggestions(std::string_view category, std::string_view query) {
    if (category == "social") {
        return {"LinkedIn Post-Entwurf generieren", "Autopilot Warteschlange einsehen",
                "Social Bridge Wizard starten"};
    }
    if (category == "build") {
        return {"Neues Fablon Projekt initialisieren", "F12 DevTools drawer \u00f6ffnen",
                "Lokales Repository deployen"};
    }
    return {"Web-Suche nach '" + std::string(query) + "'",
            "Zusammenfassung via Local AI anfordern"};
}

StreamSeams default_stream_seams() {
    return {
        .emit = [](std::string_view event,
                   const Json& payload) { return platform::emit_all(event, payload); },
        .pause = [] { std::this_thread::sleep_for(kCharacterPace); },
    };
}

Result<Json> process_ai_omni_query(const std::string& query, const std::string& query_id,
                                   const StreamSeams& seams) {
    AiIntent intent = detect_intent(query);
    auto suggestions = ecosystem_suggestions(intent.category, query);
    std::string text = mock_stream_text(intent.category, query);

    Json meta;
    meta["queryId"] = query_id;
    meta["detectedIntent"] = to_json(intent);
    meta["ecosystemSuggestions"] = suggestions;
    // The meta event goes first, so the page knows the intent and query id before any chunk
    // arrives.
    if (auto sent = seams.emit("ai://stream-meta", meta); !sent) {
        return fail(sent.error());
    }
    // The pause comes before each chunk, the first included.
    for (const auto& character : utf8_characters(text)) {
        seams.pause();
        Json chunk;
        chunk["queryId"] = query_id;
        chunk["text"] = character;
        // A failed emit stops the stream at once and returns that error; no done event follows.
        if (auto sent = seams.emit("ai://stream-chunk", chunk); !sent) {
            return fail(sent.error());
        }
    }
    Json done;
    done["queryId"] = query_id;
    if (auto sent = seams.emit("ai://stream-done", done); !sent) {
        return fail(sent.error());
    }

    // The result repeats the full text, intent and suggestions, so a caller gets the whole answer
    // regardless of the events.
    Json response;
    response["rawQuery"] = query;
    response["streamedText"] = text;
    response["detectedIntent"] = to_json(intent);
    response["ecosystemSuggestions"] = suggestions;
    return response;
}

Result<void> register_ai_bridge_commands(CommandRegistry& registry) {
    // Each stream holds its thread for about 12 ms per character, so it runs on the blocking
    // pool: concurrent streams never wait for each other or for the small command pool.
    return registry.add({
        .name = "process_ai_omni_query",
        .mode = Mode::Blocking,
        .args = {{"query", ArgType::Text}, {"queryId", ArgType::Text}},
        .handler = [](const CallContext&, const Args& args) -> Result<Json> {
            auto query = args.text("query");
            auto query_id = args.text("queryId");
            if (auto failed = first_failure(query, query_id)) {
                return fail(*failed);
            }
            // Uses the default seams, so each call broadcasts through platform::emit_all and
            // sleeps between characters on its blocking-pool thread.
            return process_ai_omni_query(*query, *query_id, default_stream_seams());
        },
    });
}

}  // namespace orlaya

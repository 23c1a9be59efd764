/*
 * Loads, caches and times the benchmark inputs. Each accessor builds its list once, in a
 * function-local static on its first call, and returns the same reference after that. When the
 * environment variable names a folder, conformance_inputs and generated_inputs read JSON from it;
 * otherwise they filter conformance_entries or generate 10000 addresses.
 */
#include "bench_inputs.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <utility>

#include "address_corpus.h"
#include "url/url.h"

namespace url::bench {
namespace {

const char* inputs_dir() {
    // This returns null when the variable is unset, which selects the built-in inputs.
    return std::getenv("ORLAYA_URL_BENCH_INPUTS");
}

nlohmann::json read_json(const std::string& path) {
    std::ifstream file(path);
    return nlohmann::json::parse(file);
}

}  // namespace

const std::vector<Input>& conformance_entries() {
    static const std::vector<Input> entries = [] {
        std::vector<Input> out;
        for (const auto& entry :
             read_json(std::string(ORLAYA_URL_TESTDATA_DIR) + "/urltestdata.json")) {
            if (!entry.is_object()) {
                continue;
            }
            Input in{entry["input"].get<std::string>(), std::nullopt,
                     entry.value("failure", false)};
            if (!entry["base"].is_null()) {
                in.base = entry["base"].get<std::string>();
            }
            out.push_back(std::move(in));
        }
        return out;
    }();
    return entries;
}

const std::vector<Input>& conformance_inputs() {
    static const std::vector<Input> inputs = [] {
        std::vector<Input> out;
        if (inputs_dir() != nullptr) {
            // Each element is an [input, base-or-null] pair, the layout url_bench's write_corpus
            // writes.
            for (const auto& pair : read_json(std::string(inputs_dir()) + "/wpt.json")) {
                out.push_back(
                    {pair[0].get<std::string>(),
                     pair[1].is_null() ? std::nullopt : std::optional(pair[1].get<std::string>())});
            }
            return out;
        }
        for (const Input& in : conformance_entries()) {
            if (!in.expect_failure) {
                out.push_back(in);
            }
        }
        return out;
    }();
    return inputs;
}

const std::vector<std::string>& generated_inputs() {
    static const std::vector<std::string> inputs = [] {
        if (inputs_dir() != nullptr) {
            return read_json(std::string(inputs_dir()) + "/generated.json")
                .get<std::vector<std::string>>();
        }
        return generate_address_corpus(10000);
    }();
    return inputs;
}

std::size_t parse_all(const std::vector<Input>& inputs) {
    std::size_t length = 0;
    for (const Input& in : inputs) {
        if (in.base) {
            const auto base = url::parse(*in.base);
            // The base is parsed again on every pass, inside the timed loop. Every input and base
            // must parse, because both results are dereferenced without a check.
            const auto parsed = url::parse(in.input, &*base);
            length += parsed->href().size();
        } else {
            length += url::parse(in.input)->href().size();
        }
    }
    return length;
}

std::size_t parse_all(const std::vector<std::string>& inputs) {
    std::size_t length = 0;
    for (const std::string& in : inputs) {
        length += url::parse(in)->href().size();
    }
    return length;
}

}  // namespace url::bench

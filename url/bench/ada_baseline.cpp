/*
 * Implements the baseline wrappers in the same shape as this library's parse_all in
 * bench_inputs.cpp. Each input costs one parse, plus one for its base, and each parse_all returns
 * the summed href lengths.
 */
#include "ada_baseline.h"

#include <ada.h>

namespace url::bench::ada_baseline {

// url_aggregator is the baseline's fastest representation: one string and offsets, as ours.
using Parsed = ada::url_aggregator;

bool parses(std::string_view input, const std::optional<std::string>& base) {
    if (!base) {
        return ada::parse<Parsed>(input).has_value();
    }
    const auto parsed_base = ada::parse<Parsed>(*base);
    // A base that fails to parse makes the input count as failing, which matches ours_parses in
    // the comparison program.
    return parsed_base && ada::parse<Parsed>(input, &*parsed_base).has_value();
}

std::size_t parse_all(const std::vector<Input>& inputs) {
    std::size_t length = 0;
    for (const Input& in : inputs) {
        if (in.base) {
            const auto base = ada::parse<Parsed>(*in.base);
            // Every input and base here must parse, because both results are dereferenced without
            // a check.
            const auto parsed = ada::parse<Parsed>(in.input, &*base);
            length += parsed->get_href().size();
        } else {
            length += ada::parse<Parsed>(in.input)->get_href().size();
        }
    }
    return length;
}

std::size_t parse_all(const std::vector<std::string>& inputs) {
    std::size_t length = 0;
    for (const std::string& in : inputs) {
        length += ada::parse<Parsed>(in)->get_href().size();
    }
    return length;
}

}  // namespace url::bench::ada_baseline

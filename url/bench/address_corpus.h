#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace url::bench {

// A deterministic mix of realistic web addresses: mostly http(s) with sub-domains, ports,
// paths, queries and fragments, plus internationalised hosts, IP literals, credentials and
// other schemes. The same seed always gives the same list.
[[nodiscard]] std::vector<std::string> generate_address_corpus(std::size_t count,
                                                               std::uint64_t seed = 20240601);

}  // namespace url::bench

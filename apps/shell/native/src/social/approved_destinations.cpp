/*
 * Decides whether a social tab window may show an address: it must parse without credentials, then
 * be https on port 443 to a listed host, or share its whole origin with the planning origin.
 */
#include "social/approved_destinations.h"

#include <algorithm>
#include <array>

#include "url/url.h"

namespace orlaya::social {
namespace {

// Instagram (2), Facebook (4), X (1), YouTube (2), TikTok (2).
constexpr std::array<std::string_view, 11> kSocialHosts = {"www.instagram.com",
                                                           "instagram.com",
                                                           "www.facebook.com",
                                                           "facebook.com",
                                                           "web.facebook.com",
                                                           "m.facebook.com",
                                                           "x.com",
                                                           "www.youtube.com",
                                                           "studio.youtube.com",
                                                           "www.tiktok.com",
                                                           "tiktok.com"};

}  // namespace

bool is_approved_destination(std::string_view address, std::string_view planning_origin) {
    auto parsed = url::parse(address);
    // An address that fails to parse, or carries a user name or password, is refused even when its
    // host is listed.
    if (!parsed || parsed->has_credentials()) {
        return false;
    }
    // Hosts must match a listed name exactly, so an unlisted subdomain is refused; 443 passes
    // whether written out or implied by https.
    if (parsed->scheme() == "https" && parsed->port_or_default() == 443 &&
        std::ranges::find(kSocialHosts, parsed->hostname()) != kSocialHosts.end()) {
        return true;
    }
    // An empty planning origin approves nothing beyond the list, and the origins are compared as
    // whole strings, so scheme, host and port must all agree.
    return !planning_origin.empty() && parsed->origin() == planning_origin;
}

}  // namespace orlaya::social

/*
 * Registers the two console commands and routes each `social_host` call to its handler. Each call
 * passes `check_social_caller` first, then its "action" text picks a handler for storage, tabs,
 * windows, page automation, temporary uploads or the planning relay, all of which share
 * `NativeSocialState`. The configuration is built once and held behind a shared pointer to const,
 * read by both command lambdas.
 */
#include "social/social_host.h"

#include <memory>

#include "orlaya/deployment.h"
#include "platform.h"
#include "social/page_automation.h"
#include "social/planning_relay.h"
#include "social/social_console.h"
#include "social/social_tabs.h"
#include "url/url.h"

namespace orlaya::social {
namespace {

constexpr const char* kRefused = "Only the packaged social console can use the local publisher.";
// The host the shell serves its packaged pages under.
constexpr std::string_view kPackagedHost = "localhost";

// A tab id that is missing or not an unsigned integer is 0, which no tab ever has.
std::uint64_t tab_id_of(const Json& data) {
    // The `contains` test is needed because indexing a const JSON object with a missing key is not
    // allowed.
    auto id =
        data.is_object() && data.contains("tabId") ? unsigned_id(data["tabId"]) : std::nullopt;
    return id.value_or(0);
}

// An address that fails to parse gives an empty origin, and with that the relay refuses every
// request.
std::string origin_of(std::string_view address) {
    auto parsed = url::parse(address);
    return parsed ? parsed->origin() : std::string();
}

// Reports "supported" as false on every call, so the console page can tell that this build does
// not publish.
Json info(const SocialHostConfig& config) {
    return Json{{"product", config.product},
                {"version", config.version},
                {"supported", false},
                {"adapterVersion", kAdapterVersion},
                {"platform", "linux"}};
}

}  // namespace

// `planning_origin` is derived once, here, from the deployment's planning-service URL.
SocialHostConfig default_social_host_config(std::string product, std::string version) {
    return {.product = std::move(product),
            .version = std::move(version),
            .planning_origin = origin_of(deployment::kPlanningServiceUrl),
            .device_state = platform_device_state_store(),
            .cache_dir = platform::app_cache_dir};
}

// The checks run in order: the window label, then a non-empty page address, then the parsed host.
// A page that does not parse is refused like a foreign one.
Result<void> check_social_caller(const CallContext& context) {
    if (context.window_label != kConsoleLabel) {
        return fail(kRefused);
    }
    if (context.page_uri.empty()) {
        return fail("the calling page has no address");
    }
    auto page = url::parse(context.page_uri);
    if (!page || page->hostname() != kPackagedHost) {
        return fail(kRefused);
    }
    return {};
}

Result<Json> dispatch_social_action(NativeSocialState& social, const SocialHostConfig& config,
                                    std::string_view action, const Json& data) {
    // Computed for every action, even those that ignore it; a missing id becomes 0, which no tab
    // has, so the tab handlers fail.
    std::uint64_t tab = tab_id_of(data);
    const std::string& origin = config.planning_origin;
    // Action names are matched exactly, in order; an unknown name reaches the failure at the end.
    if (action == "info") {
        return info(config);
    }
    if (action == "storage_get") {
        return storage_get(social, config.device_state);
    }
    if (action == "storage_set") {
        return storage_set(social, config.device_state, data);
    }
    if (action == "storage_remove") {
        return storage_remove(social, config.device_state, data);
    }
    if (action == "tabs_create") {
        return tabs_create(social, origin, data);
    }
    if (action == "tabs_get") {
        return tabs_get(social, tab);
    }
    if (action == "tabs_update") {
        return tabs_update(social, origin, tab, data);
    }
    if (action == "tabs_list") {
        return tabs_list(social);
    }
    if (action == "window_get") {
        return window_get(social, tab);
    }
    if (action == "window_update") {
        return window_update(social, tab);
    }
    if (action == "debugger_attach") {
        return debugger_attach(social, tab);
    }
    if (action == "cdp") {
        return cdp_command(social, origin, tab, data);
    }
    if (action == "events") {
        return take_events(social);
    }
    if (action == "download") {
        return download_upload(social, config.cache_dir, data);
    }
    if (action == "download_search") {
        return search_upload(social, data);
    }
    if (action == "download_remove") {
        return remove_upload(social, data);
    }
    if (action == "http") {
        // The relay settings are built for each call from the shared configuration.
        return relay_device_request(
            social, config.device_state,
            {.planning_origin = origin, .timeout_ms = config.relay_timeout_ms}, data);
    }
    return fail("Unsupported local publisher operation.");
}

Result<void> register_social_commands(CommandRegistry& registry, NativeSocialState& social,
                                      SocialHostConfig config) {
    // Both lambdas copy this pointer, so the configuration lives as long as the registered
    // commands. `social` is captured by reference and must outlive the registry.
    auto shared = std::make_shared<const SocialHostConfig>(std::move(config));
    return registry.add_all(
        {{"social_host",
          Mode::Blocking,
          {{"action", ArgType::Text}, {"data", ArgType::Any, Presence::Optional}},
          [&social, shared](const CallContext& context, const Args& args) -> Result<Json> {
              // The caller is checked before any argument is read, so a refused caller learns
              // nothing about argument errors.
              if (auto allowed = check_social_caller(context); !allowed) {
                  return fail(allowed.error());
              }
              auto action = args.text("action");
              if (!action) {
                  return fail(action.error());
              }
              // Stays null when "data" is absent, as the handlers expect.
              Json data;
              if (args.has("data")) {
                  auto given = args.any("data");
                  if (!given) {
                      return fail(given.error());
                  }
                  data = *given;
              }
              return dispatch_social_action(social, *shared, *action, data);
          }},
         {"open_social_console",
          Mode::Sync,
          {},
          [shared](const CallContext& context, const Args&) -> Result<Json> {
              // `open_social_console` applies its own window check, since this command does not go
              // through `check_social_caller`.
              if (auto opened = open_social_console(context, shared->product); !opened) {
                  return fail(opened.error());
              }
              return Json(nullptr);
          }}});
}

}  // namespace orlaya::social

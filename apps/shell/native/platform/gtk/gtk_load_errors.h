#pragma once

// How the engine's load errors read to the rest of the system.

#include <glib.h>

#include <optional>
#include <string>

#include "platform.h"

namespace orlaya::platform::gtk {

// The network failure an engine error stands for, by its domain and code; nothing when the error
// is not a network failure (a cancelled load, a policy decision, a file that does not exist).
[[nodiscard]] std::optional<LoadFailureReason> network_failure_reason(GQuark domain, int code);

// A sentence naming what is wrong with a certificate, from the TLS library's flags.
[[nodiscard]] std::string describe_certificate_errors(unsigned flags);

}  // namespace orlaya::platform::gtk

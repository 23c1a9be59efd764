/*
 * Sorts the engine's load errors into the system's network failure reasons and words certificate
 * problems for the user. network_failure_reason checks the domains in a fixed order (resolver,
 * TLS, GIO, engine network, then the HTTP library's session errors) and gives nothing for any
 * other domain. describe_certificate_errors turns the TLS library's flag bits into a single
 * sentence.
 */
#include "gtk_load_errors.h"

#include <gio/gio.h>
#include <webkit/webkit.h>

namespace orlaya::platform::gtk {

std::optional<LoadFailureReason> network_failure_reason(GQuark domain, int code) {
    // Every resolver code other than an internal error, whether not found or a temporary failure,
    // reads as a name that could not be found.
    if (domain == G_RESOLVER_ERROR) {
        return code == G_RESOLVER_ERROR_INTERNAL ? LoadFailureReason::Other
                                                 : LoadFailureReason::NameNotFound;
    }
    // Any TLS code at all counts as a TLS failure.
    if (domain == G_TLS_ERROR) {
        return LoadFailureReason::Tls;
    }
    if (domain == G_IO_ERROR) {
        switch (code) {
            // A cancelled I/O operation is not a failure to report.
            case G_IO_ERROR_CANCELLED:
                return std::nullopt;
            case G_IO_ERROR_HOST_NOT_FOUND:
                return LoadFailureReason::NameNotFound;
            case G_IO_ERROR_CONNECTION_REFUSED:
                return LoadFailureReason::Refused;
            case G_IO_ERROR_TIMED_OUT:
                return LoadFailureReason::Timeout;
            default:
                return LoadFailureReason::Other;
        }
    }
    if (domain == WEBKIT_NETWORK_ERROR) {
        // A cancelled load was replaced by another; unknown schemes and missing files are not
        // the network's doing and keep the engine's own handling.
        if (code == WEBKIT_NETWORK_ERROR_FAILED || code == WEBKIT_NETWORK_ERROR_TRANSPORT) {
            return LoadFailureReason::Other;
        }
        return std::nullopt;
    }
    // Errors of the HTTP library itself (a response it cannot parse, endless redirects).
    if (domain == g_quark_from_static_string("soup-session-error-quark")) {
        return LoadFailureReason::Other;
    }
    return std::nullopt;
}

std::string describe_certificate_errors(unsigned flags) {
    struct Problem {
        unsigned flag;
        const char* text;
    };
    // The table's order is the order the reasons appear in the sentence.
    static constexpr Problem kProblems[] = {
        {G_TLS_CERTIFICATE_UNKNOWN_CA, "it is not signed by a trusted authority"},
        {G_TLS_CERTIFICATE_BAD_IDENTITY, "it does not belong to this site"},
        {G_TLS_CERTIFICATE_NOT_ACTIVATED, "it is not valid yet"},
        {G_TLS_CERTIFICATE_EXPIRED, "it has expired"},
        {G_TLS_CERTIFICATE_REVOKED, "it has been revoked"},
        {G_TLS_CERTIFICATE_INSECURE, "its algorithm is insecure"},
        {G_TLS_CERTIFICATE_GENERIC_ERROR, "it could not be checked"},
    };
    std::string reasons;
    for (const auto& problem : kProblems) {
        if ((flags & problem.flag) != 0) {
            // A separator goes before every reason but the first, so UNKNOWN_CA and EXPIRED
            // together give "it is not signed by a trusted authority; it has expired".
            reasons += reasons.empty() ? "" : "; ";
            reasons += problem.text;
        }
    }
    // Zero flags, or only bits missing from the table, still produce a full sentence ending in "it
    // could not be checked".
    return "The site's certificate is not acceptable: " +
           (reasons.empty() ? std::string("it could not be checked") : reasons);
}

}  // namespace orlaya::platform::gtk

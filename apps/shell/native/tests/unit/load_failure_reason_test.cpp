// Which engine errors count as network failures of a tab's load, and which keep the engine's own
// handling; and the certificate sentence.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include "gtk_icons.h"
#include "gtk_load_errors.h"

namespace orlaya::platform::gtk {
namespace {

struct ReasonCase {
    const char* name;
    GQuark domain;
    int code;
    std::optional<LoadFailureReason> reason;
};

// Resolver "not found" and "temporary failure" both give NameNotFound. Any listed TLS error gives
// Tls. Unreachable and closed connections fall to Other. Cancellations, unknown schemes, missing
// files and policy errors give nullopt, which leaves them to the engine.
TEST(LoadFailureReason, NetworkErrorsMapToReasonsAndOthersAreLeftToTheEngine) {
    const ReasonCase cases[] = {
        {"resolver: no such name", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND,
         LoadFailureReason::NameNotFound},
        {"resolver: temporary failure", G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE,
         LoadFailureReason::NameNotFound},
        {"resolver: internal", G_RESOLVER_ERROR, G_RESOLVER_ERROR_INTERNAL,
         LoadFailureReason::Other},
        {"io: host not found", G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND,
         LoadFailureReason::NameNotFound},
        {"io: refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, LoadFailureReason::Refused},
        {"io: timed out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, LoadFailureReason::Timeout},
        {"io: network unreachable", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE,
         LoadFailureReason::Other},
        {"io: connection closed", G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED,
         LoadFailureReason::Other},
        {"io: cancelled", G_IO_ERROR, G_IO_ERROR_CANCELLED, std::nullopt},
        {"tls: bad certificate", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, LoadFailureReason::Tls},
        {"tls: handshake", G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, LoadFailureReason::Tls},
        {"engine: transport", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT,
         LoadFailureReason::Other},
        {"engine: failed", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED,
         LoadFailureReason::Other},
        {"engine: cancelled", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, std::nullopt},
        {"engine: unknown scheme", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL,
         std::nullopt},
        {"engine: no such file", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST,
         std::nullopt},
        {"http library", g_quark_from_static_string("soup-session-error-quark"), 0,
         LoadFailureReason::Other},
        {"policy: interrupted", WEBKIT_POLICY_ERROR,
         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, std::nullopt},
        {"policy: restricted port", WEBKIT_POLICY_ERROR,
         WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, std::nullopt},
    };
    // Each mismatch is reported with its case name.
    for (const auto& c : cases) {
        EXPECT_EQ(network_failure_reason(c.domain, c.code), c.reason) << c.name;
    }
}

// Each set certificate flag adds a clause after the colon, joined by "; ", with bad identity
// before expiry. A zero flag set gives "could not be checked".
TEST(LoadFailureReason, CertificateSentenceNamesEveryProblem) {
    EXPECT_EQ(describe_certificate_errors(G_TLS_CERTIFICATE_UNKNOWN_CA),
              "The site's certificate is not acceptable: it is not signed by a trusted authority");
    EXPECT_EQ(
        describe_certificate_errors(G_TLS_CERTIFICATE_BAD_IDENTITY | G_TLS_CERTIFICATE_EXPIRED),
        "The site's certificate is not acceptable: it does not belong to this site; it has "
        "expired");
    EXPECT_EQ(describe_certificate_errors(0),
              "The site's certificate is not acceptable: it could not be checked");
}

struct FitCase {
    PixelSize from;
    PixelSize to;
};

// From these cases the limit is 32 on each side. 512x256 becomes 32x16, keeping the ratio. 100x33
// becomes 32x10.56, rounded to 11, and 33x32 becomes 32x31.03, rounded to 31. A side never drops
// below 1, so 4096x1 becomes 32x1. Sizes within the limit stay as they are.
TEST(SiteIcon, LargeIconsShrinkToFitKeepingTheirShapeAndSmallOnesStay) {
    const FitCase cases[] = {
        {{16, 16}, {16, 16}}, {{32, 32}, {32, 32}},   {{1, 1}, {1, 1}},
        {{64, 64}, {32, 32}}, {{512, 256}, {32, 16}}, {{100, 33}, {32, 11}},
        {{4096, 1}, {32, 1}}, {{1, 5000}, {1, 32}},   {{33, 32}, {32, 31}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_within(c.from, kIconLimit), c.to) << c.from.width << "x" << c.from.height;
    }
}

// Pixels are four bytes, so the stride is 16 bytes for a 4-pixel row and 12 for a 3-pixel row.
// Going from 4x2 to 2x1, each target pixel averages a 2x2 block, giving all 255 on the left and
// all 0 on the right.
TEST(SiteIcon, ScalingAveragesEachTargetPixelsArea) {
    // Four by two: a left half of opaque white and a right half transparent, to two by one.
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            std::uint8_t v = x < 2 ? 255 : 0;
            pixels.insert(pixels.end(), {v, v, v, v});
        }
    }
    EXPECT_EQ(scale_down(pixels.data(), {4, 2}, 16, {2, 1}),
              (std::vector<std::uint8_t>{255, 255, 255, 255, 0, 0, 0, 0}));
    // Three pixels to one: the mean, rounded.
    std::vector<std::uint8_t> row{0, 0, 0, 0, 100, 100, 100, 100, 201, 201, 201, 201};
    // Three pixels to one gives (0 + 100 + 201) / 3 = 100.33, which rounds to 100.
    EXPECT_EQ(scale_down(row.data(), {3, 1}, 12, {1, 1}),
              (std::vector<std::uint8_t>{100, 100, 100, 100}));
}

}  // namespace
}  // namespace orlaya::platform::gtk

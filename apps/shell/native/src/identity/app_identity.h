#pragma once

// What the application is, fixed at build time.

namespace orlaya::identity {

inline constexpr const char* kProductName = "Orlaya Browser";
inline constexpr const char* kVersion = "0.1.23";
inline constexpr const char* kDescription = "Orlaya Browser shell";
inline constexpr const char* kAppId = "com.tamberlyx.OrlayaBrowser";
inline constexpr const char* kDevServerUrl = "http://localhost:1420/";

inline constexpr int kMainWidth = 1400;
inline constexpr int kMainHeight = 900;
inline constexpr int kMainMinWidth = 960;
inline constexpr int kMainMinHeight = 640;
// The chrome page's background, --color-background in apps/shell/ui/src/styles/theme.css (one
// dark theme, whatever the desktop prefers): the main window paints it from its first frame,
// before the page has drawn. Change them together.
inline constexpr const char* kChromeBackground = "#070b14";

// Governs the embedded documents only. The command channel needs no origin of its own here (it is
// a message handler, not a URL scheme), so no extra source stands in for one.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self' http://localhost:* http://127.0.0.1:* https: data: blob: 'unsafe-inline' "
    "'unsafe-eval'; frame-src 'self' http://localhost:* http://127.0.0.1:* https: data: blob:; "
    "connect-src 'self' http://localhost:* http://127.0.0.1:* https: ws://localhost:* "
    "ws://127.0.0.1:*";

}  // namespace orlaya::identity

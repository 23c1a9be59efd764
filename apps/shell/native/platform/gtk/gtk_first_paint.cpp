// What a window shows before its page has drawn: the page's own background colour (of the scheme
// the page will choose) rather than the toolkit's grey, and the data the page needs for its first
// frame, set before its scripts run.

#include <string>

#include "gtk_state.h"

namespace orlaya::platform::gtk {
namespace {

// The engine offers pages a dark scheme when the toolkit's settings or theme ask for one.
bool desktop_prefers_dark(GtkWidget* widget) {
    GtkSettings* settings = gtk_widget_get_settings(widget);
    gboolean prefer_dark = FALSE;
    char* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &theme, nullptr);
    bool dark = prefer_dark != FALSE || (theme != nullptr && (g_str_has_suffix(theme, "-dark") ||
                                                              g_str_has_suffix(theme, ":dark")));
    g_free(theme);
    const char* forced = g_getenv("GTK_THEME");
    return dark || (forced != nullptr && g_str_has_suffix(forced, ":dark"));
}

}  // namespace

void paint_background(GtkWindow* window, WebKitWebView* view, const WindowConfig& config) {
    const std::string& css_colour =
        desktop_prefers_dark(GTK_WIDGET(window)) && !config.dark_background.empty()
            ? config.dark_background
            : config.background;
    GdkRGBA colour;
    if (css_colour.empty() || !gdk_rgba_parse(&colour, css_colour.c_str())) {
        return;
    }
    webkit_web_view_set_background_color(view, &colour);
    // One style class per colour, so windows with different colours keep their own.
    static int next_class = 0;
    std::string style_class = "orlaya-painted-" + std::to_string(++next_class);
    char* text = gdk_rgba_to_string(&colour);
    std::string css = "window." + style_class + " { background-color: " + text + "; }";
    g_free(text);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), static_cast<gssize>(css.size()));
    gtk_style_context_add_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window)),
                                               GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    gtk_widget_add_css_class(GTK_WIDGET(window), style_class.c_str());
}

void add_start_script(WebKitUserContentManager* content, const std::string& source) {
    if (source.empty()) {
        return;
    }
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace orlaya::platform::gtk

#include "gtk_window_system.h"

// Last: the X11 headers define macros (None, Bool) that clash with names in other headers.
#include <gdk/x11/gdkx.h>

namespace orlaya::platform::gtk {
namespace {

GdkSurface* x11_surface(GtkWindow* window) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    return surface != nullptr && GDK_IS_X11_SURFACE(surface) ? surface : nullptr;
}

}  // namespace

void show_without_focus(GtkWindow* window) {
    gtk_widget_realize(GTK_WIDGET(window));
    // A user time of zero tells an X window manager not to focus the window when it maps it;
    // without it the manager treats the window as any new one and gives it the focus.
    if (GdkSurface* surface = x11_surface(window)) {
        gdk_x11_surface_set_user_time(surface, 0);
    }
    gtk_widget_set_visible(GTK_WIDGET(window), TRUE);
}

void resize_window(GtkWindow* window, int width, int height) {
    // The size a window opens with; once it is shown, GTK 4 keeps whatever size it has.
    gtk_window_set_default_size(window, width, height);
    // So a shown window is resized by asking the X server, which hands the request to the window
    // manager; the toolkit follows the size the window then gets.
    if (GdkSurface* surface = x11_surface(window)) {
        int scale = gdk_surface_get_scale_factor(surface);
        GdkDisplay* display = gdk_surface_get_display(surface);
        XResizeWindow(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface),
                      static_cast<unsigned>(width * scale), static_cast<unsigned>(height * scale));
        gdk_display_flush(display);
    }
}

}  // namespace orlaya::platform::gtk

#pragma once

// What GTK 4 leaves to the window system: showing a window without taking the focus, and resizing
// a window that is already on screen.

#include <gtk/gtk.h>

namespace orlaya::platform::gtk {

// Shows `window` without asking for the focus, so a window manager leaves it where it is.
void show_without_focus(GtkWindow* window);

// Sets `window` to `width` by `height` logical pixels, whether or not it is shown yet.
void resize_window(GtkWindow* window, int width, int height);

}  // namespace orlaya::platform::gtk

// Kept apart: Xlib's macros (Status, Window) clash with the shell's names.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdint>

namespace murmel::gtk {

std::uint64_t x11_window_id(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window || !GDK_IS_X11_WINDOW(window)) return 0;
  return GDK_WINDOW_XID(window);
}

}  // namespace murmel::gtk

// The window module's commands, registered by the shell beside the portable plugins.
#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "framework/plugins/registry.h"

namespace murmel::gtk {

// Runs `op` on the GtkWindow labelled so, on the main thread; fails when
// there is none.
using WithGtkWindow = std::function<Status(const std::string& label, void (*op)(GtkWindow*))>;

void register_window_plugin(PluginContext& ctx, WithGtkWindow with_window);

}  // namespace murmel::gtk

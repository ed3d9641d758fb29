// What every page view is built with beyond its window's definition: its
// settings, the application's page script, a console line once its page
// has loaded, and scripts held until then. Main thread only.
#pragma once
#include <webkit2/webkit2.h>

#include <string>

#include "lib/owned.h"

namespace murmel::gtk {

// gl_drawn_in_software() of this process, decided once.
bool software_rendering();

// Marks the page's root element with SOFTWARE_GL_CLASS; given to every page
// where software_rendering() holds.
Owned<WebKitUserScript, void (*)(WebKitUserScript*)> software_gl_script();

// A new view's settings: compositing off on a software renderer. They are
// given at construction: a change later relaunches the web process, which a
// related view does not survive.
Owned<WebKitSettings, void (*)(gpointer)> new_view_settings(bool javascript);

// `source` as a script of the top frame that runs before the page's own.
Owned<WebKitUserScript, void (*)(WebKitUserScript*)> page_start_script(const std::string& source);

// Follows the view's page loads: prints "Page loaded: LABEL" each time one
// has finished, and runs the scripts held for it by run_in_page.
void follow_page_loads(WebKitWebView* view, const std::string& label);

// Runs `script` in the view's page, or, while its page is still loading,
// once it has loaded. The back end's events of the first moments (the
// start-up model load may end before the pages exist) would otherwise go to
// the document before it; the bridge then holds them until the page's own
// scripts have run.
void run_in_page(WebKitWebView* view, const std::string& script);

}  // namespace murmel::gtk

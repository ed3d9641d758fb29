// What every page view is built with beyond its window's definition: its
// settings, the application's page script, and a console line once its page
// has loaded. Main thread only.
#pragma once
#include <webkit2/webkit2.h>

#include <string>

#include "lib/owned.h"

namespace murmel::gtk {

// True when GL is drawn in software (no GPU render node, or Mesa told so).
// There accelerated compositing redraws the whole window on every frame of
// an animation, while the pages look the same without it.
bool software_rendering();

// A new view's settings: compositing off on a software renderer. They are
// given at construction: a change later relaunches the web process, which a
// related view does not survive.
Owned<WebKitSettings, void (*)(gpointer)> new_view_settings(bool javascript);

// `source` as a script of the top frame that runs before the page's own.
Owned<WebKitUserScript, void (*)(WebKitUserScript*)> page_start_script(const std::string& source);

// Prints "Page loaded: LABEL" each time the view has loaded its page.
void report_page_loads(WebKitWebView* view, const std::string& label);

}  // namespace murmel::gtk

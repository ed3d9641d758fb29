// The tray icon: a StatusNotifier item of our own over GDBus (KDE, XFCE, MATE,
// Ubuntu's GNOME host these), with its menu exported as com.canonical.dbusmenu.
// While no StatusNotifierWatcher is on the bus, an XEmbed tray icon
// (GtkStatusIcon) stands in. Both report clicks with their button and whether
// it went down or up; the menu opens on a right click (the host shows the
// exported menu, the XEmbed icon pops up the GtkMenu).
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <utility>

#include "framework/gtk/owned_gobject.h"
#include "framework/gtk/shell.h"
#include "lib/guard.h"

namespace murmel {

namespace {

constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* MENU_PATH = "/MenuBar";
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";

// The order of the two interfaces matters: build_tray registers interface 0 at ITEM_PATH and
// interface 1 at MENU_PATH.
constexpr const char* INTROSPECTION = R"XML(<node>
<interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewIcon"/>
  <signal name="NewStatus"><arg type="s"/></signal>
</interface>
<interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
    <arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/>
    <arg type="as" name="propertyNames" direction="in"/>
    <arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
    <arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
    <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
    <arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/>
    <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
    <arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
    <arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
    <arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow"><arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/></method>
  <method name="AboutToShowGroup">
    <arg type="ai" name="ids" direction="in"/>
    <arg type="ai" name="updatesNeeded" direction="out"/><arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal>
</interface>
</node>)XML";

// The state behind both kinds of icon. Its raw pointer is the user data of the D-Bus, GTK and
// watcher callbacks, so it must stay at one address for as long as they can run.
struct Tray {
  TrayConfig config;
  GtkWidget* menu = nullptr;  // popped up by the XEmbed icon and on ContextMenu
  GtkStatusIcon* status_icon = nullptr;
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* introspection = nullptr;
  // The name this process owns on the bus, which is also what the watcher is told when the item is
  // registered.
  std::string bus_name;
  guint bus_name_id = 0;
  guint watcher_id = 0;
  std::vector<std::uint8_t> argb;  // the icon as ARGB32, network byte order
};

// The one tray of the process, for its withdrawal at exit.
Tray* shown_tray = nullptr;

// The D-Bus methods report a finished click without a press and a release, so both are made up
// here, in that order. The XEmbed icon reports the real ones through on_status_button.
void click(Tray* tray, MouseButton button) {
  if (!tray->config.on_icon_event) return;
  tray->config.on_icon_event(TrayClick{button, ButtonState::Down});
  tray->config.on_icon_event(TrayClick{button, ButtonState::Up});
}

void menu_item_chosen(Tray* tray, std::size_t index) {
  if (index < tray->config.menu.size() && tray->config.on_menu_event)
    tray->config.on_menu_event(tray->config.menu[index].id);
}

// dbusmenu ids: 0 is the root, item i of the menu is i + 1.
GVariant* item_properties(const Tray* tray, int id) {
  // The id must have passed valid_id, as the menu is indexed without a further check: id 1 reads
  // menu[0]. The result is a floating variant, which the caller hands to a container or sinks
  // itself.
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  if (id == 0) {
    g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else {
    g_variant_builder_add(&props, "{sv}", "label",
                          g_variant_new_string(tray->config.menu[std::size_t(id - 1)].text.c_str()));
    g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
  }
  return g_variant_builder_end(&props);
}

// With three items the ids 0 to 3 are valid. The sign is tested first, because a negative id would
// turn into a huge number in the cast.
bool valid_id(const Tray* tray, int id) { return id >= 0 && std::size_t(id) <= tray->config.menu.size(); }

// Builds the node for one id and, for the root, its children by calling itself. With two items, id
// 0 yields a node holding nodes 1 and 2, while id 2 yields a node with an empty child list. The
// menu is flat, so the recursion ends after one level.
GVariant* layout(const Tray* tray, int id) {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (id == 0)
    for (std::size_t i = 0; i < tray->config.menu.size(); ++i)
      g_variant_builder_add(&children, "v", layout(tray, int(i + 1)));
  // The "@" takes the finished dictionary as it is, and "av" consumes the builder, so neither
  // needs freeing here.
  return g_variant_new("(i@a{sv}av)", id, item_properties(tray, id), &children);
}

// Without an event to go by, GTK uses the current one, if there is one, to place the menu.
void pop_up_menu(Tray* tray) { gtk_menu_popup_at_pointer(GTK_MENU(tray->menu), nullptr); }

// Serves both exported objects and tells them apart by the interface name. Each path must answer
// the invocation exactly once, errors included, or the caller waits until its timeout.
void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                    GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  const std::string m = method;
  if (g_strcmp0(interface, "org.kde.StatusNotifierItem") == 0) {
    // Reply first: a handler may end the process.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (m == "Activate") click(tray, MouseButton::Left);
    else if (m == "SecondaryActivate") click(tray, MouseButton::Middle);
    else if (m == "ContextMenu") pop_up_menu(tray);
    // Scroll gets its empty reply above and has no further effect.
    return;
  }
  if (m == "GetLayout") {
    gint parent = 0, depth = 0;
    // The depth is read but not used, and the property names are skipped: the reply holds the
    // whole subtree with its full properties.
    g_variant_get(params, "(ii^a&s)", &parent, &depth, nullptr);
    if (!valid_id(tray, parent)) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no such item");
      return;
    }
    // The revision can stay at 1 because the menu does not change once build_tray has taken the
    // config.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", 1u, layout(tray, parent)));
  } else if (m == "GetGroupProperties") {
    GVariantIter* ids = nullptr;
    g_variant_get(params, "(ai^a&s)", &ids, nullptr);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    gint id;
    // Unknown ids are left out of the reply instead of failing the whole request, so the answer
    // may be shorter than the list asked for.
    while (g_variant_iter_next(ids, "i", &id))
      if (valid_id(tray, id)) g_variant_builder_add(&out, "(i@a{sv})", id, item_properties(tray, id));
    g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
  } else if (m == "GetProperty") {
    gint id = 0;
    const gchar* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    GVariant* props = valid_id(tray, id) ? item_properties(tray, id) : nullptr;
    GVariant* value = props ? g_variant_lookup_value(props, name, nullptr) : nullptr;
    // The dictionary is still floating, so it is sunk before the unref that frees it. The value
    // found in it has a reference of its own and outlives it.
    if (props) g_variant_unref(g_variant_ref_sink(props));
    if (!value) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no such property");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    // The reply took its own reference to the value, so the one from the lookup is given back
    // here.
    g_variant_unref(value);
  } else if (m == "Event" || m == "EventGroup") {
    // The clicks are gathered first and acted on after the reply, since a menu handler may end the
    // process and leave the host without an answer.
    std::vector<int> clicked;
    if (m == "Event") {
      gint id = 0;
      const gchar* event_id = nullptr;
      // "&s" lends a pointer into params instead of copying the text, so event_id must not be
      // freed or kept beyond this call.
      g_variant_get(params, "(i&svu)", &id, &event_id, nullptr, nullptr);
      if (g_strcmp0(event_id, "clicked") == 0) clicked.push_back(id);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      GVariantIter* events = nullptr;
      g_variant_get(params, "(a(isvu))", &events);
      gint id = 0;
      const gchar* event_id = nullptr;
      while (g_variant_iter_next(events, "(i&svu)", &id, &event_id, nullptr, nullptr))
        if (g_strcmp0(event_id, "clicked") == 0) clicked.push_back(id);
      g_variant_iter_free(events);
      // A null iterator for "ai" stands for an empty array: unknown ids are not reported as errors
      // but skipped in the loop below.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", nullptr));
    }
    // Id 0 is the root and cannot be chosen. Id 3 becomes index 2 of the menu.
    for (int id : clicked)
      if (id > 0 && valid_id(tray, id)) menu_item_chosen(tray, std::size_t(id - 1));
  } else if (m == "AboutToShow") {
    // The menu is fixed, so the host has nothing to fetch again before it shows it.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (m == "AboutToShowGroup") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", nullptr, nullptr));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "unknown method");
  }
}

// Returns a new floating variant that GDBus takes over. For an unknown name it returns null, and
// then the error must be set.
GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* name,
                          GError** error, gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  const std::string n = name;
  if (g_strcmp0(interface, "com.canonical.dbusmenu") == 0) {
    if (n == "Version") return g_variant_new_uint32(3);
    if (n == "TextDirection") return g_variant_new_string("ltr");
    if (n == "Status") return g_variant_new_string("normal");
    if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  } else {
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id") return g_variant_new_string(tray->config.id.c_str());
    if (n == "Title") return g_variant_new_string("");  // no title is set
    if (n == "Status") return g_variant_new_string("Active");
    if (n == "WindowId") return g_variant_new_int32(0);
    if (n == "IconName") return g_variant_new_string("");
    if (n == "IconThemePath") return g_variant_new_string("");
    // False tells the host that the item is more than a menu, so that a left click can arrive as
    // Activate.
    if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (n == "Menu") return g_variant_new_object_path(MENU_PATH);
    if (n == "ToolTip") return g_variant_new("(sa(iiay)ss)", "", nullptr, "", "");
    if (n == "IconPixmap") {
      // Copies the bytes, so the variant does not depend on the vector afterwards. A 16 by 16 icon
      // gives 16 * 16 * 4 = 1024 bytes.
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, tray->argb.data(), tray->argb.size(), 1);
      GVariantBuilder pixmaps;
      g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
      // "@ay" takes the array built above without copying it again, and the list holds this single
      // size.
      g_variant_builder_add(&pixmaps, "(ii@ay)", tray->config.icon.width, tray->config.icon.height, bytes);
      return g_variant_builder_end(&pixmaps);
    }
  }
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

// The setter is null because the properties in the introspection data are all read-only.
const GDBusInterfaceVTable VTABLE = {MURMEL_GUARDED(on_method_call), MURMEL_GUARDED(on_get_property), nullptr, {}};

// --- XEmbed stand-in ---------------------------------------------------------

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

MouseButton button_of(guint button) {
  // GDK numbers the buttons 1 left, 2 middle, 3 right. The caller lets only these three through,
  // so the remaining case is 2.
  return button == 1 ? MouseButton::Left : button == 3 ? MouseButton::Right : MouseButton::Middle;
}

// Handles both the press and the release signal. Anything but a release counts as Down, and that
// includes the extra event GDK sends for a double click.
gboolean on_status_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  if (event->button >= 1 && event->button <= 3 && tray->config.on_icon_event)
    tray->config.on_icon_event(
        TrayClick{button_of(event->button), event->type == GDK_BUTTON_RELEASE ? ButtonState::Up : ButtonState::Down});
  // FALSE leaves the event unhandled, so GtkStatusIcon goes on to emit popup-menu for a right
  // click.
  return FALSE;
}

void on_status_popup(GtkStatusIcon*, guint, guint, gpointer data) { pop_up_menu(static_cast<Tray*>(data)); }

// The icon is created the first time it has to be shown and is only switched visible or hidden
// after that, so its signals are connected once however often the watcher comes and goes. Hiding
// an icon that was never created does nothing.
void show_xembed_icon(Tray* tray, bool show) {
  if (show && !tray->status_icon) {
    // The pixbuf uses the pixels in place, with rows of width * 4 bytes and no function to free
    // them. The config must therefore keep them for as long as the icon may draw.
    auto pixbuf = gtk::own_ref(gdk_pixbuf_new_from_data(tray->config.icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                        tray->config.icon.width, tray->config.icon.height,
                                                        tray->config.icon.width * 4, nullptr, nullptr));
    tray->status_icon = gtk_status_icon_new_from_pixbuf(pixbuf.get());
    g_signal_connect(tray->status_icon, "button-press-event", G_CALLBACK(MURMEL_GUARDED(on_status_button)), tray);
    g_signal_connect(tray->status_icon, "button-release-event", G_CALLBACK(MURMEL_GUARDED(on_status_button)), tray);
    g_signal_connect(tray->status_icon, "popup-menu", G_CALLBACK(MURMEL_GUARDED(on_status_popup)), tray);
  }
  if (tray->status_icon) gtk_status_icon_set_visible(tray->status_icon, show);
}

G_GNUC_END_IGNORE_DEPRECATIONS

void on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  show_xembed_icon(tray, false);
  // No callback is given, so the call does not wait and a refused registration goes unnoticed
  // here.
  g_dbus_connection_call(bus, WATCHER_NAME, "/StatusNotifierWatcher", WATCHER_NAME, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", tray->bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, nullptr, nullptr);
}

void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  show_xembed_icon(static_cast<Tray*>(data), true);
}

void on_menu_item_activate(GtkMenuItem* item, gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  // The stored number is the menu index itself, with no shift by one as for the dbusmenu ids.
  menu_item_chosen(tray, std::size_t(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), "murmel-index"))));
}

}  // namespace

// Checks the icon, prepares the pixels and the GTK menu, and then goes to the bus. There the
// objects are exported before the name is owned and the watcher is watched, so a host that reacts
// to the registration finds them in place.
Status build_tray(TrayConfig config) {
  // A 22 by 22 icon must have 22 * 22 * 4 = 1936 bytes. The cast comes first so that the product
  // is computed in size_t. The steps of four below and the pixbuf rely on this size.
  if (config.icon.rgba.size() != std::size_t(config.icon.width) * config.icon.height * 4)
    return fail("the tray icon has no image");
  // The tray lives for the life of the process and is never freed.
  auto* tray = new Tray;
  shown_tray = tray;
  // The config is moved to its final place before px refers to it and before any callback is
  // connected.
  tray->config = std::move(config);
  const auto& px = tray->config.icon.rgba;
  tray->argb.reserve(px.size());
  // Moves the alpha byte from the end of each pixel to its front: the RGBA bytes 10, 20, 30, 255
  // become 255, 10, 20, 30. Writing single bytes gives network order on any machine.
  for (std::size_t i = 0; i < px.size(); i += 4)
    tray->argb.insert(tray->argb.end(), {px[i + 3], px[i], px[i + 1], px[i + 2]});

  tray->menu = gtk_menu_new();
  for (std::size_t i = 0; i < tray->config.menu.size(); ++i) {
    GtkWidget* item = gtk_menu_item_new_with_label(tray->config.menu[i].text.c_str());
    // Index 0 is stored as a null pointer, which reads back as 0, so the first item needs no
    // special case.
    g_object_set_data(G_OBJECT(item), "murmel-index", GSIZE_TO_POINTER(i));
    g_signal_connect(item, "activate", G_CALLBACK(MURMEL_GUARDED(on_menu_item_activate)), tray);
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), item);
  }
  gtk_widget_show_all(tray->menu);

  GError* error = nullptr;
  tray->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!tray->bus) {
    // No session bus: only the XEmbed tray can show the icon.
    g_clear_error(&error);
    // Without a bus there is no watch whose callback could show the icon, so it is shown directly,
    // and a missing bus counts as success.
    show_xembed_icon(tray, true);
    return {};
  }
  tray->introspection = g_dbus_node_info_new_for_xml(INTROSPECTION, &error);
  if (!tray->introspection) {
    std::string text = error->message;
    g_error_free(error);
    return fail("tray: " + text);
  }
  // The index picks the interface by its position in INTROSPECTION. Both objects share the one
  // vtable and the one tray.
  for (auto [path, index] : {std::pair{ITEM_PATH, 0}, std::pair{MENU_PATH, 1}}) {
    if (!g_dbus_connection_register_object(tray->bus, path, tray->introspection->interfaces[index], &VTABLE, tray,
                                           nullptr, &error)) {
      std::string text = error->message;
      g_error_free(error);
      return fail("tray: " + text);
    }
  }
  // The process id keeps the names of several programs apart: process 4242 owns
  // org.kde.StatusNotifierItem-4242-1.
  tray->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  tray->bus_name_id = g_bus_own_name_on_connection(tray->bus, tray->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                                   nullptr, nullptr, nullptr, nullptr);
  // The callbacks come later from the main loop, one of them soon after the start, so it is not
  // known here yet which of the two icons will appear.
  tray->watcher_id = g_bus_watch_name_on_connection(tray->bus, WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                 MURMEL_GUARDED(on_watcher_appeared), MURMEL_GUARDED(on_watcher_vanished), tray,
                                 nullptr);
  return {};
}

namespace gtk {

// Takes the icon off the screen but frees nothing. The ids are set to zero as they are used, so a
// second call skips those steps, and the checks also cover a tray whose building stopped halfway.
void withdraw_tray() {
  Tray* tray = shown_tray;
  if (!tray) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (tray->status_icon) gtk_status_icon_set_visible(tray->status_icon, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (tray->watcher_id) g_bus_unwatch_name(std::exchange(tray->watcher_id, 0));
  // The watch has ended by now, so a watcher that comes or goes can no longer bring an icon back.
  if (tray->bus_name_id) g_bus_unown_name(std::exchange(tray->bus_name_id, 0));
  // The host drops the item when its name goes: make sure the release has
  // left before the process ends.
  if (tray->bus) g_dbus_connection_flush_sync(tray->bus, nullptr, nullptr);
  // Hiding the XEmbed icon is only queued for the display, so the queue is sent out before the
  // process ends.
  gdk_display_flush(gdk_display_get_default());
}

}  // namespace gtk

}  // namespace murmel

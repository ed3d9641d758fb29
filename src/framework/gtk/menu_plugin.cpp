// "menu": menus the pages build and pop up. A menu lives as a model held by
// resource id; every popup builds a fresh GtkMenu from it, so a change shows
// the next time the menu opens.
//
// Item kinds: "Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined".
// An item reference is [rid, kind]. `handler` (optional, a page callback
// number) gets the item's id when the item is clicked; an item without one
// reports to the handler of the menu that was popped up.
//
// | command                | arguments                         | result                                  |
// |------------------------|-----------------------------------|-----------------------------------------|
// | new                    | {kind, options?, handler?}        | [rid, id]; options: id, text, enabled,  |
// |                        |                                   | checked, accelerator, icon, item (the   |
// |                        |                                   | predefined kind), items (references or  |
// |                        |                                   | nested option objects)                  |
// | create_default         | {}                                | [rid, id] of a menu with an Edit menu   |
// | append, prepend        | {rid, kind, items}                | null                                    |
// | insert                 | {rid, kind, items, position}      | null                                    |
// | remove                 | {rid, kind, item}                 | null                                    |
// | remove_at              | {rid, kind, position}             | [rid, id, kind] or null                 |
// | items                  | {rid, kind}                       | [[rid, id, kind]]                       |
// | get                    | {rid, kind, id}                   | [rid, id, kind] or null (searched in    |
// |                        |                                   | submenus too)                           |
// | popup                  | {rid, kind, window?, at?}         | null; over a shown window, at the       |
// |                        |                                   | pointer or at {x, y} in the window      |
// |                        |                                   | (also {Logical|Physical: {x, y}})       |
// | text, set_text         | {rid, kind, text?}                | text / null                             |
// | is_enabled, set_enabled| {rid, kind, enabled?}             | boolean / null                          |
// | is_checked, set_checked| {rid, kind, checked?}             | boolean / null (Check items only)       |
// | set_accelerator        | {rid, kind, accelerator}          | null; shown beside the item             |
// | set_icon               | {rid, kind, icon}                 | null (Icon items only)                  |
// | set_as_app_menu,       | {rid, kind, window?}              | refused: the windows hold only their    |
// | set_as_window_menu     |                                   | web view, no menu bar                   |
// | set_as_windows_menu_for_nsapp,                             | null: these name menus of macOS's       |
// | set_as_help_menu_for_nsapp                                 | application menu bar, absent here       |
//
// Predefined items: Separator, Copy, Cut, Paste, SelectAll, Undo, Redo (the
// editing commands act on the web view of the window the menu opened for).
#include <gtk/gtk.h>

#include <set>

#include "framework/gtk/owned_gobject.h"
#include "framework/gtk/shell_plugins.h"
#include "framework/plugins/plugin_args.h"
#include "lib/guard.h"

namespace murmel {

// Keeps page-built menus as a tree of shared models and turns a tree into GTK widgets when it is
// popped up. menu_command creates and edits the models; parents hold their children by shared
// pointer, so an item stays in its menu after the page closes its id. A popup builds new widgets
// whose signal data also holds the models, and a click goes either to the web view as an editing
// command or to a page callback. The tree must stay free of cycles, because searching and building
// both recurse through it; items_arg refuses additions that would close one.
struct MenuObject {
  std::string kind;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  // Kept as the page wrote it and translated for GTK when the menu is built.
  std::string accelerator;
  std::shared_ptr<ImageObject> icon;
  // A name from the PREDEFINED table, set for items of kind "Predefined"; other kinds leave it
  // empty.
  std::string predefined;
  std::optional<std::uint64_t> handler;  // page callback, in `window`
  std::string window;
  // The pointer is what holds the item in the menu. The rid is just the number last known to the
  // page and can go stale when the page closes it; child_ref renews it then.
  struct Child {
    std::uint32_t rid;
    std::shared_ptr<MenuObject> item;
  };
  std::vector<Child> items;  // Menu and Submenu
};

}  // namespace murmel

namespace murmel::gtk {

namespace {

constexpr const char* NO_MENU_BAR = "menu bars are not supported: the windows hold only their web view";

// The kinds whose `items` may be filled; the commands that edit or search items refuse the rest.
bool is_container(const MenuObject& m) { return m.kind == "Menu" || m.kind == "Submenu"; }

// One supported predefined item: the name pages use, the default label, and the command for the
// web view, which is null for the separator.
struct Predefined {
  const char* name;
  const char* text;
  const char* command;  // WebKit editing command
};
constexpr Predefined PREDEFINED[] = {
    {"Separator", "", nullptr},       {"Copy", "Copy", WEBKIT_EDITING_COMMAND_COPY},
    {"Cut", "Cut", WEBKIT_EDITING_COMMAND_CUT}, {"Paste", "Paste", WEBKIT_EDITING_COMMAND_PASTE},
    {"SelectAll", "Select All", WEBKIT_EDITING_COMMAND_SELECT_ALL}, {"Undo", "Undo", WEBKIT_EDITING_COMMAND_UNDO},
    {"Redo", "Redo", WEBKIT_EDITING_COMMAND_REDO},
};

// Names must match exactly. The pointer leads into the constant table and stays valid; null means
// the name is not there, which is also how an ordinary item is told from a predefined one.
const Predefined* predefined_of(const std::string& name) {
  for (const auto& p : PREDEFINED)
    if (name == p.name) return &p;
  return nullptr;
}

// The default id is built from the resource id, so the object has to be registered first: resource
// 7 without an id of its own becomes "menu-7". The registry shares the object and sees the change.
std::uint32_t add_menu_object(PluginContext& ctx, std::shared_ptr<MenuObject> m) {
  const std::uint32_t rid = ctx.resources.add(m);
  if (m->id.empty()) m->id = "menu-" + std::to_string(rid);
  return rid;
}

// Declared ahead because the two call each other: item_ref makes new items from option objects,
// and make_item reads its children through item_ref.
Result<std::pair<std::uint32_t, std::shared_ptr<MenuObject>>> make_item(PluginContext& ctx, const PluginRequest& req,
                                                                        const Json& options, std::string kind);

// [rid, kind], or an option object that makes a new item.
Result<std::pair<std::uint32_t, std::shared_ptr<MenuObject>>> item_ref(PluginContext& ctx, const PluginRequest& req,
                                                                       const Json& v) {
  // The keys are tried in this order, and the first one present decides: {text, checked, icon}
  // becomes a "Check", and an object with none of them a plain "MenuItem".
  if (v.is_object()) {
    const char* kind = v.contains("item") ? "Predefined" : v.contains("items") ? "Submenu"
                       : v.contains("checked") ? "Check" : v.contains("icon") ? "Icon" : "MenuItem";
    return make_item(ctx, req, v, kind);
  }
  // The second element is not compared with the object found; later code goes by the kind stored
  // in the object itself.
  if (!v.is_array() || v.size() != 2 || !v[0].is_number_unsigned())
    return fail("invalid args for command `" + req.command + "`: an item is [rid, kind]");
  // The range check before the cast keeps a large number from wrapping round to another valid id.
  const std::uint64_t rid = v[0].get<std::uint64_t>();
  auto m = rid <= UINT32_MAX ? ctx.resources.get<MenuObject>(std::uint32_t(rid)) : nullptr;
  if (!m) return fail("resource id " + std::to_string(rid) + " is invalid");
  return std::pair{std::uint32_t(rid), m};
}

// Reads all options, then the children, and registers the item last, so an item with a bad option
// gets no id. Since it has no id while its children are read, none of them can refer back to it,
// and no cycle check is needed here. The handler is left unset; the "new" command fills it in.
Result<std::pair<std::uint32_t, std::shared_ptr<MenuObject>>> make_item(PluginContext& ctx, const PluginRequest& req,
                                                                        const Json& options, std::string kind) {
  static const std::set<std::string> kinds = {"Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined"};
  if (!kinds.contains(kind)) return fail("unknown menu item kind " + kind);
  auto m = std::make_shared<MenuObject>();
  m->kind = std::move(kind);
  auto id = optional_text_arg(req, options, "id");
  if (!id) return fail(id.error());
  m->id = id->value_or("");
  auto text = optional_text_arg(req, options, "text");
  if (!text) return fail(text.error());
  m->text = text->value_or("");
  auto enabled = flag_arg(req, options, "enabled", true);
  if (!enabled) return fail(enabled.error());
  m->enabled = *enabled;
  auto checked = flag_arg(req, options, "checked", false);
  if (!checked) return fail(checked.error());
  m->checked = *checked;
  auto accelerator = optional_text_arg(req, options, "accelerator");
  if (!accelerator) return fail(accelerator.error());
  m->accelerator = accelerator->value_or("");
  // A null icon counts as none.
  if (options.is_object() && options.contains("icon") && !options["icon"].is_null()) {
    auto icon = image_from_arg(ctx, req, options["icon"], "icon");
    if (!icon) return fail(icon.error());
    m->icon = *icon;
  }
  if (m->kind == "Predefined") {
    const Json item = options.is_object() && options.contains("item") ? options["item"] : Json(nullptr);
    // {"About": {...}} and the like name the kind by their one key.
    const std::string name = item.is_string() ? item.get<std::string>()
                             : item.is_object() && !item.empty() ? item.begin().key() : "";
    // {"About": {...}} yields the name "About", which is not in the table and is therefore refused
    // by name.
    const Predefined* p = predefined_of(name);
    if (!p) return fail("predefined menu item " + to_json_text(item) + " is not supported on this desktop");
    m->predefined = p->name;
    // The page's own text wins; without one, "SelectAll" is shown as "Select All".
    if (m->text.empty()) m->text = p->text;
  }
  // For kinds that hold no items the key is ignored, not refused.
  if (is_container(*m) && options.is_object() && options.contains("items")) {
    if (!options["items"].is_array()) return fail("invalid args `items` for command `" + req.command + "`: expected a sequence");
    for (const auto& v : options["items"]) {
      auto child = item_ref(ctx, req, v);
      if (!child) return fail(child.error());
      if (child->second->kind == "Menu") return fail("a menu cannot be an item of another menu");
      m->items.push_back({child->first, child->second});
    }
  }
  const std::uint32_t rid = add_menu_object(ctx, m);
  return std::pair{rid, m};
}

// Searches the whole subtree by object identity, because ids may repeat. The recursion ends
// because the tree has no cycles.
bool contains(const MenuObject& container, const MenuObject* item) {
  for (const auto& c : container.items)
    if (c.item.get() == item || contains(*c.item, item)) return true;
  return false;
}

// The child's id for the page, registered again if the page closed it.
Json child_ref(PluginContext& ctx, MenuObject::Child& c) {
  // The registry may have nothing under this number, or another object. Either way the item is
  // added again and the new number is stored in the child, so later answers give the same one.
  if (ctx.resources.get<MenuObject>(c.rid) != c.item) c.rid = ctx.resources.add(c.item);
  return Json::array({c.rid, c.item->id, c.item->kind});
}

// Looks at an item, then inside it, before going on to the next; with duplicate ids the first in
// that order is found. The pointer leads into an items vector and is good until that vector
// changes.
MenuObject::Child* find_child(MenuObject& m, const std::string& id) {
  for (auto& c : m.items) {
    if (c.item->id == id) return &c;
    if (auto* found = find_child(*c.item, id)) return found;
  }
  return nullptr;
}

// Resolves the whole list before returning it, so one bad entry leaves the target's items as they
// were.
Result<std::vector<MenuObject::Child>> items_arg(PluginContext& ctx, const PluginRequest& req, const MenuObject& target) {
  const Json* v = req.args.is_object() && req.args.contains("items") ? &req.args["items"] : nullptr;
  if (!v) return fail("invalid args `items` for command `" + req.command + "`: command " + req.command +
                      " missing required key items");
  // One reference alone, or a list of them.
  const bool single = v->is_array() && v->size() == 2 && (*v)[0].is_number() && (*v)[1].is_string();
  std::vector<MenuObject::Child> out;
  // [7, "MenuItem"] is one reference and gets wrapped into a list of one; [[7, "MenuItem"], [8,
  // "Check"]] is walked as it stands.
  for (const auto& e : single ? Json::array({*v}) : *v) {
    auto child = item_ref(ctx, req, e);
    if (!child) return fail(child.error());
    if (child->second->kind == "Menu") return fail("a menu cannot be an item of another menu");
    // Refuses the target itself and anything that already holds it at some depth. If A holds B,
    // putting A into B would make find_child and fill_menu recurse without end.
    if (child->second.get() == &target || contains(*child->second, &target))
      return fail("a submenu cannot hold itself");
    out.push_back({child->first, child->second});
  }
  return out;
}

// "CmdOrCtrl+Shift+K" as GTK reads it: "<Control><Shift>k".
std::string gtk_accelerator(const std::string& text) {
  std::string out, part;
  std::vector<std::string> parts;
  // The added "+" closes the last part, so "Ctrl+K" splits into "Ctrl" and "K" without a special
  // case after the loop.
  for (char ch : text + "+") {
    if (ch == '+') {
      parts.push_back(part);
      part.clear();
    } else {
      part += ch;
    }
  }
  // All parts but the last are modifiers, compared in lower case. Command and Control both become
  // <Control>, and a modifier not listed here is left out.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string p = parts[i];
    for (auto& ch : p) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (p == "ctrl" || p == "control" || p == "cmdorctrl" || p == "commandorcontrol" || p == "cmd" || p == "command")
      out += "<Control>";
    else if (p == "shift") out += "<Shift>";
    else if (p == "alt" || p == "option") out += "<Alt>";
    else if (p == "super" || p == "meta") out += "<Super>";
  }
  std::string key = parts.empty() ? "" : parts.back();
  // A single letter is lowered, "K" to "k", while longer key names such as "F5" keep their case
  // because GTK's key names depend on it.
  if (key.size() == 1) key[0] = char(std::tolower(static_cast<unsigned char>(key[0])));
  return out + key;
}

// What a click needs, owned by the "activate" connection of one widget. The shared pointers keep
// the item and the opened menu alive while the widgets exist, even if the page closes both ids
// meanwhile.
struct PopupItem {
  std::shared_ptr<MenuObject> item;
  std::shared_ptr<MenuObject> root;
  ShellAccess access;
  std::string window;
};

// Handles a click in three steps: store the new check state, run an editing command if the item
// has one, otherwise report the item's id to the page.
void on_item_activate(GtkMenuItem* widget, gpointer data) {
  auto* p = static_cast<PopupItem*>(data);
  MenuObject& m = *p->item;
  // GTK flips the check before connected handlers run, so this reads the new state. Storing it in
  // the model makes the next popup show it.
  if (m.kind == "Check") m.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
  if (const Predefined* pre = predefined_of(m.predefined); pre && pre->command) {
    // The view is looked up at the click by the label of the window the menu opened for, and
    // nothing happens if there is none. An editing command is not reported to the page as well.
    if (WebKitWebView* view = p->access.view(p->window)) webkit_web_view_execute_editing_command(view, pre->command);
    return;
  }
  // An item made by its own "new" call may carry a handler; nested option objects have none and
  // use the popped-up menu's. The callback number belongs to the window that registered it, so
  // handler and window are taken from the same object.
  const MenuObject& reporter = m.handler ? m : *p->root;
  if (reporter.handler) call_page_callback(p->access, reporter.window, *reporter.handler, Json(m.id));
}

// Builds the widgets for one level and calls itself for submenus. `model` changes with the level,
// while `root` stays the menu that was popped up, so that deep items still find its handler.
void fill_menu(GtkWidget* menu, const std::shared_ptr<MenuObject>& model, const std::shared_ptr<MenuObject>& root,
               const ShellAccess& access, const std::string& window) {
  for (const auto& c : model->items) {
    const MenuObject& m = *c.item;
    GtkWidget* item = nullptr;
    if (m.predefined == "Separator") {
      item = gtk_separator_menu_item_new();
    } else if (m.kind == "Check") {
      item = gtk_check_menu_item_new_with_label(m.text.c_str());
      // Must stay ahead of the signal connection below: in GTK, setting a check item active emits
      // "activate", which would look like a click each time a menu with a checked item is built.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), m.checked);
    } else if (m.kind == "Icon" && m.icon) {
      // GTK 3 marks image menu items as deprecated, so the warnings are silenced for these calls
      // alone.
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      item = gtk_image_menu_item_new_with_label(m.text.c_str());
      // Both pixbufs are released at the end of this branch; the image widget keeps its own
      // reference to the scaled one. Icons are drawn at 16 by 16 whatever their proportions.
      auto pixbuf = own_ref(image_pixbuf(*m.icon));
      auto small = own_ref(gdk_pixbuf_scale_simple(pixbuf.get(), 16, 16, GDK_INTERP_BILINEAR));
      gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(item), gtk_image_new_from_pixbuf(small.get()));
      // Without this, the desktop's setting for menu images could hide the icon.
      gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(item), TRUE);
      G_GNUC_END_IGNORE_DEPRECATIONS
    } else {
      item = gtk_menu_item_new_with_label(m.text.c_str());
    }
    gtk_widget_set_sensitive(item, m.enabled);
    if (!m.accelerator.empty()) {
      // Stays 0 when GTK cannot read the text, and the item is then shown without a shortcut.
      guint key = 0;
      GdkModifierType mods{};
      gtk_accelerator_parse(gtk_accelerator(m.accelerator).c_str(), &key, &mods);
      // This only draws the shortcut beside the label. No accelerator group is involved, so
      // pressing the keys does not activate the item.
      if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(item)); label && GTK_IS_ACCEL_LABEL(label) && key)
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
    }
    // A submenu item gets no click handler, as its own activation just opens the submenu;
    // separators get none either.
    if (m.kind == "Submenu") {
      GtkWidget* sub = gtk_menu_new();
      fill_menu(sub, c.item, root, access, window);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
    } else if (m.predefined != "Separator") {
      g_signal_connect_data(item, "activate", G_CALLBACK(MURMEL_GUARDED(on_item_activate)),
                            new PopupItem{c.item, root, access, window},
                            [](gpointer p, GClosure*) { delete static_cast<PopupItem*>(p); }, GConnectFlags(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  // For a menu, GTK shows the items and not the menu itself, which appears with the popup.
  gtk_widget_show_all(menu);
}

// Runs once from the idle queue. Destroying breaks the widgets down, which frees the click data,
// and the unref gives back the reference taken in build_gtk_menu.
gboolean destroy_later(gpointer menu) {
  gtk_widget_destroy(GTK_WIDGET(menu));
  g_object_unref(menu);
  return G_SOURCE_REMOVE;
}

// An item's "activate" comes after the menu's "deactivate": the menu goes once idle.
void on_deactivate(GtkMenuShell* menu, gpointer) { g_idle_add(MURMEL_GUARDED(destroy_later), menu); }

// Goes from commands that need no existing object, through those on containers and the popup, to
// the properties of single items. The order matters: code after the lookup relies on `m`, and the
// last part, for "set_icon", is reached by elimination, so a new command needs its branch before
// it.
Result<Json> menu_command(PluginContext& ctx, const ShellAccess& access, const PluginRequest& req) {
  const std::string& c = req.command;
  if (c == "new" || c == "create_default") {
    Json options = Json::object();
    std::string kind = "Menu";
    if (c == "create_default") {
      // The same option objects a page could send: item_ref takes the one with "items" as a
      // "Submenu" and those with "item" as "Predefined".
      options = Json{{"items", Json::array({Json{{"text", "Edit"},
                                                 {"items", Json::array({Json{{"item", "Undo"}}, Json{{"item", "Redo"}},
                                                                        Json{{"item", "Separator"}},
                                                                        Json{{"item", "Cut"}}, Json{{"item", "Copy"}},
                                                                        Json{{"item", "Paste"}},
                                                                        Json{{"item", "SelectAll"}}})}}})}};
    } else {
      auto k = text_arg(req, req.args, "kind");
      if (!k) return fail(k.error());
      kind = *k;
      auto o = object_arg(req, req.args, "options");
      if (!o) return fail(o.error());
      options = *o;
    }
    auto handler = optional_u64_arg(req, req.args, "handler");
    if (!handler) return fail(handler.error());
    auto made = make_item(ctx, req, options, kind);
    if (!made) return fail(made.error());
    // Set on the outer object alone; nested items reach this handler through the root when
    // clicked. The window is kept because the callback has to run in the page that registered it.
    made->second->handler = *handler;
    made->second->window = req.window_label;
    return Json::array({made->first, made->second->id});
  }
  if (c == "set_as_windows_menu_for_nsapp" || c == "set_as_help_menu_for_nsapp") return Json(nullptr);
  // Refused before an id is looked up, so the answer is the same for valid and invalid ids.
  if (c == "set_as_app_menu" || c == "set_as_window_menu") return fail(NO_MENU_BAR);

  auto target = resource_arg<MenuObject>(ctx, req);
  if (!target) return fail(target.error());
  MenuObject& m = **target;
  auto need_container = [&]() -> Status {
    if (!is_container(m)) return fail("the " + m.kind + " holds no items");
    return {};
  };
  if (c == "append" || c == "prepend" || c == "insert") {
    if (auto ok = need_container(); !ok) return fail(ok.error());
    // Resolved in full before the insert, so a failure here changes nothing.
    auto items = items_arg(ctx, req, m);
    if (!items) return fail(items.error());
    // Appending starts at the end and prepending at 0; "insert" replaces the value below.
    std::size_t at = c == "append" ? m.items.size() : 0;
    if (c == "insert") {
      auto pos = u64_arg(req, req.args, "position");
      if (!pos) return fail(pos.error());
      // A position past the end is pulled back: 10 in a menu of three items becomes 3, the same as
      // appending.
      at = std::min<std::size_t>(*pos, m.items.size());
    }
    m.items.insert(m.items.begin() + std::ptrdiff_t(at), items->begin(), items->end());
    return Json(nullptr);
  }
  if (c == "remove") {
    if (auto ok = need_container(); !ok) return fail(ok.error());
    // A missing item is passed on as null, which item_ref refuses with its usual error.
    auto item = item_ref(ctx, req, req.args.is_object() && req.args.contains("item") ? req.args["item"] : Json());
    if (!item) return fail(item.error());
    const auto before = m.items.size();
    // Compares objects and not numbers, since a child's stored rid can differ from the one the
    // page sent. An item added more than once loses all its places in this menu, but submenus are
    // not searched.
    std::erase_if(m.items, [&](const MenuObject::Child& ch) { return ch.item == item->second; });
    if (m.items.size() == before) return fail("the item is not in this menu");
    return Json(nullptr);
  }
  if (c == "remove_at") {
    if (auto ok = need_container(); !ok) return fail(ok.error());
    auto pos = u64_arg(req, req.args, "position");
    if (!pos) return fail(pos.error());
    // A position past the end is answered with null here, not pulled back as for "insert".
    if (*pos >= m.items.size()) return Json(nullptr);
    // Copied before the erase, because the copy keeps the item alive for child_ref, which may have
    // to register it again.
    MenuObject::Child gone = m.items[*pos];
    m.items.erase(m.items.begin() + std::ptrdiff_t(*pos));
    return child_ref(ctx, gone);
  }
  if (c == "items") {
    if (auto ok = need_container(); !ok) return fail(ok.error());
    Json out = Json::array();
    // Taken by reference so that a number renewed by child_ref stays in the menu.
    for (auto& ch : m.items) out.push_back(child_ref(ctx, ch));
    return out;
  }
  if (c == "get") {
    if (auto ok = need_container(); !ok) return fail(ok.error());
    auto id = text_arg(req, req.args, "id");
    if (!id) return fail(id.error());
    auto* found = find_child(m, *id);
    return found ? child_ref(ctx, *found) : Json(nullptr);
  }
  if (c == "popup") {
    if (auto ok = need_container(); !ok) return fail(ok.error());
    auto window = optional_text_arg(req, req.args, "window");
    if (!window) return fail(window.error());
    // Without a window argument the menu opens over the calling page's window. Its editing
    // commands then act on that window too.
    const std::string label = window->value_or(req.window_label);
    GtkWindow* w = access.window(label);
    // The menu is placed relative to the window's GDK surface, so the window must exist and be
    // mapped. This is tested before widgets are built, so a refusal leaves none behind.
    GdkWindow* gdk = w && gtk_widget_get_mapped(GTK_WIDGET(w)) ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
    if (!gdk) return fail("the menu opens over a shown window; " + label + " is not shown");
    const Json* at = req.args.is_object() && req.args.contains("at") && req.args["at"].is_object() ? &req.args["at"]
                                                                                                  : nullptr;
    // An object with a single key whose value is an object is unwrapped, whatever that key is
    // called.
    if (at && at->size() == 1 && at->begin()->is_object()) at = &*at->begin();  // {Logical: {x, y}}
    // One pixel in size: the menu's upper left corner is placed on the upper left corner of this
    // rectangle.
    GdkRectangle rect{0, 0, 1, 1};
    if (at && !(at->contains("x") && at->contains("y") && (*at)["x"].is_number() && (*at)["y"].is_number()))
      return fail("invalid args `at` for command `popup`: expected {x, y}");
    if (at) {
      // Fractions are cut off, so 12.7 becomes 12.
      rect.x = int((*at)["x"].get<double>());
      rect.y = int((*at)["y"].get<double>());
    }
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk)));
    // Asks for the pointer relative to the window, which is what the rectangle is measured in.
    if (!at) gdk_window_get_device_position(gdk, pointer, &rect.x, &rect.y, nullptr);
    // A page's call carries no input event: one made up here tells GTK which
    // pointer and keyboard the menu takes.
    GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
    // Freeing the event also releases its window, so the event needs a reference of its own;
    // without it the window would lose one it still needs.
    trigger->button.window = GDK_WINDOW(g_object_ref(gdk));
    trigger->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(trigger, pointer);
    // Built anew for each popup, so earlier edits to the models show up. The widgets release
    // themselves after the menu closes.
    GtkWidget* menu = build_gtk_menu(*target, access, label);
    gtk_menu_popup_at_rect(GTK_MENU(menu), gdk, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    // The call is answered once the menu has been asked to open; a choice comes later through the
    // handler.
    return Json(nullptr);
  }
  // The item's own properties.
  if (m.kind == "Menu") return fail("the Menu has no " + c.substr(c.find('_') + 1));
  // Property changes touch the model alone, so a menu that is already open keeps its old look.
  if (c == "text") return Json(m.text);
  if (c == "is_enabled") return Json(m.enabled);
  if (c == "set_text") {
    auto text = text_arg(req, req.args, "text");
    if (!text) return fail(text.error());
    m.text = *text;
    return Json(nullptr);
  }
  if (c == "set_enabled") {
    auto enabled = flag_arg(req, req.args, "enabled", true);
    if (!enabled) return fail(enabled.error());
    m.enabled = *enabled;
    return Json(nullptr);
  }
  if (c == "set_accelerator") {
    auto accelerator = optional_text_arg(req, req.args, "accelerator");
    if (!accelerator) return fail(accelerator.error());
    m.accelerator = accelerator->value_or("");
    return Json(nullptr);
  }
  if (c == "is_checked" || c == "set_checked") {
    // Covers reading as well as setting, so other kinds get an error and not a false.
    if (m.kind != "Check") return fail("the " + m.kind + " is no check item");
    if (c == "is_checked") return Json(m.checked);
    auto checked = flag_arg(req, req.args, "checked", false);
    if (!checked) return fail(checked.error());
    m.checked = *checked;
    return Json(nullptr);
  }
  // set_icon
  if (m.kind != "Icon") return fail("the " + m.kind + " is no icon item");
  // A missing or null icon clears the current one, and fill_menu then shows a plain label.
  if (!req.args.is_object() || !req.args.contains("icon") || req.args["icon"].is_null()) {
    m.icon = nullptr;
    return Json(nullptr);
  }
  // The new icon is decoded before the old one is replaced, so bad input leaves the item
  // unchanged.
  auto icon = image_from_arg(ctx, req, req.args["icon"], "icon");
  if (!icon) return fail(icon.error());
  m.icon = *icon;
  return Json(nullptr);
}

}  // namespace

// The menu being built is also the root that unhandled clicks report to. The result cleans up
// after itself once it is deactivated, so a caller pops it up and must not release it.
GtkWidget* build_gtk_menu(const std::shared_ptr<MenuObject>& menu, const ShellAccess& access, const std::string& window) {
  GtkWidget* widget = gtk_menu_new();
  // A new widget has a floating reference; taking it over here keeps the menu alive until
  // destroy_later gives it back.
  g_object_ref_sink(widget);
  fill_menu(widget, menu, menu, access, window);
  // Connected to the top menu alone, because its submenus are destroyed along with it.
  g_signal_connect(widget, "deactivate", G_CALLBACK(MURMEL_GUARDED(on_deactivate)), nullptr);
  return widget;
}

void register_menu_plugin(PluginContext& ctx, const ShellAccess& access) {
  register_shell_commands(ctx, "menu", main_thread_handler([access](PluginContext& c, const PluginRequest& r) {
                            return menu_command(c, access, r);
                          }));
}

}  // namespace murmel::gtk

// "dialog": message and file dialogs over the calling page's window. Each
// call answers when its dialog closes; the main loop runs on meanwhile.
//
// | command | arguments                                            | result                          |
// |---------|------------------------------------------------------|---------------------------------|
// | ask     | {message, title?, kind?, okButtonLabel?,             | true for Yes, false for No or   |
// |         |  cancelButtonLabel?}                                 | when closed                     |
// | confirm | same                                                 | true for Ok, false for Cancel   |
// |         |                                                      | or when closed                  |
// | message | {message, title?, kind?, okButtonLabel?}             | null once closed                |
// | open    | {options?: {title?, defaultPath?, filters?,          | path, [paths] with multiple,    |
// |         |  multiple?, directory?, canCreateDirectories?}}      | or null when cancelled          |
// | save    | {options?: {title?, defaultPath?, filters?,          | path or null when cancelled     |
// |         |  canCreateDirectories?}}                             |                                 |
//
// kind: "info" (default), "warning" or "error". filters: [{name,
// extensions: ["png", ...]}]. The chosen paths widen no file-access scope:
// the pages' file access stays in the cache folder.
#include <gtk/gtk.h>

#include "framework/gtk/owned_gobject.h"
#include "framework/gtk/shell.h"
#include "framework/gtk/shell_plugins.h"
#include "framework/plugins/plugin_args.h"
#include "lib/guard.h"

namespace murmel::gtk {

namespace {

// Turns page commands into GTK dialogs whose answers come later. The registered handler hops to
// the main thread and picks the message or the file path by command; each path checks its
// arguments before it creates a widget, so a refusal leaves nothing to clean up. Once a dialog is
// up, the command and its responder sit in a heap record owned by the dialog's "response"
// connection. The response handler answers the page first and then lets go of the dialog, which
// frees the record.
struct PendingDialog {
  std::string command;
  Responder respond;
  // Decides the shape of an accepted answer: a list even when one file was picked, or a bare path.
  bool multiple = false;
};

// Both response handlers end here, so a failed result reaches the page as an error and a good one
// as JSON text.
void answer(Responder& respond, const Result<Json>& r) {
  respond(r ? answer_value(to_json_text(*r)) : answer_error(r.error()));
}

// Yes and Ok count as consent; another response, such as closing the window, gives false. A button
// that should mean true must therefore use one of these two response ids. For "message" the answer
// is null whatever was pressed.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  const bool yes = response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK;
  answer(pending->respond, pending->command == "message" ? Json(nullptr) : Json(yes));
  // Must come after the answer, since the responder lives in the data freed here.
  gtk_widget_destroy(GTK_WIDGET(dialog));  // drops the pending call's data
}

// A failed status means no dialog exists and the caller has to answer; success means
// on_message_response will. The two must not mix, or a call would be answered twice or not at all.
Status message_dialog(const ShellAccess& access, const PluginRequest& req, Responder respond) {
  auto message = text_arg(req, req.args, "message");
  if (!message) return fail(message.error());
  auto title = optional_text_arg(req, req.args, "title");
  if (!title) return fail(title.error());
  auto kind = optional_text_arg(req, req.args, "kind");
  if (!kind) return fail(kind.error());
  auto ok_label = optional_text_arg(req, req.args, "okButtonLabel");
  if (!ok_label) return fail(ok_label.error());
  auto cancel_label = optional_text_arg(req, req.args, "cancelButtonLabel");
  if (!cancel_label) return fail(cancel_label.error());
  // An absent kind is treated as "info", while an unknown one is refused rather than shown with a
  // default icon.
  const std::string k = kind->value_or("info");
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (k == "warning") type = GTK_MESSAGE_WARNING;
  else if (k == "error") type = GTK_MESSAGE_ERROR;
  else if (k != "info") return fail("invalid args `kind` for command `" + req.command + "`: unknown kind " + k);

  // The text goes in as an argument to "%s", so a percent sign in the page's message is shown as
  // it is and not read as a format. No stock buttons are asked for because the labels are set
  // below.
  GtkWidget* dialog = gtk_message_dialog_new(access.window(req.window_label), GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                             GTK_BUTTONS_NONE, "%s", message->c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title->value_or("").c_str());
  // The response that Enter triggers; it has to match the id of the accepting button added below.
  gint accept = GTK_RESPONSE_OK;
  if (req.command == "ask") {
    accept = GTK_RESPONSE_YES;
    gtk_dialog_add_button(GTK_DIALOG(dialog), cancel_label->value_or("No").c_str(), GTK_RESPONSE_NO);
    gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label->value_or("Yes").c_str(), GTK_RESPONSE_YES);
  } else if (req.command == "confirm") {
    gtk_dialog_add_button(GTK_DIALOG(dialog), cancel_label->value_or("Cancel").c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label->value_or("Ok").c_str(), GTK_RESPONSE_OK);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label->value_or("Ok").c_str(), GTK_RESPONSE_OK);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), accept);
  auto* pending = new PendingDialog{req.command, std::move(respond)};
  // The destroy notify ties the record to the connection, so it is freed with the dialog even if
  // the dialog goes away with its parent window and no button is pressed.
  g_signal_connect_data(dialog, "response", G_CALLBACK(MURMEL_GUARDED(on_message_response)), pending,
                        [](gpointer p, GClosure*) { delete static_cast<PendingDialog*>(p); }, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
  return {};
}

// Cancelling or closing leaves the result null. An accepted dialog gives [path, ...] when several
// were allowed, otherwise the first path.
void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  Json out = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    // The list and its strings belong to the caller; the paths are copied into the JSON before
    // both are freed.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    Json paths = Json::array();
    for (GSList* f = files; f; f = f->next) paths.push_back(static_cast<const char*>(f->data));
    g_slist_free_full(files, g_free);
    if (pending->multiple) out = paths;
    else if (!paths.empty()) out = paths[0];
  }
  answer(pending->respond, out);
  // A native dialog is a plain object and not a widget, so dropping the reference from its
  // creation is what ends it.
  g_object_unref(dialog);  // drops the pending call's data
}

// Serves both "open" and "save". As with message_dialog, a failed status is returned before a
// dialog exists, and success leaves the answer to on_file_response.
Status file_dialog(const ShellAccess& access, const PluginRequest& req, Responder respond) {
  auto options = object_arg(req, req.args, "options");
  if (!options) return fail(options.error());
  auto title = optional_text_arg(req, *options, "title");
  if (!title) return fail(title.error());
  auto default_path = optional_text_arg(req, *options, "defaultPath");
  if (!default_path) return fail(default_path.error());
  auto multiple = flag_arg(req, *options, "multiple", false);
  if (!multiple) return fail(multiple.error());
  auto directory = flag_arg(req, *options, "directory", false);
  if (!directory) return fail(directory.error());
  auto create_dirs = flag_arg(req, *options, "canCreateDirectories", true);
  if (!create_dirs) return fail(create_dirs.error());
  const bool save = req.command == "save";
  // Missing and null both mean no filters; other values that are not a list are refused.
  const Json filters = options->contains("filters") ? (*options)["filters"] : Json::array();
  if (!filters.is_array() && !filters.is_null())
    return fail("invalid args `filters` for command `" + req.command + "`: expected a sequence");

  // "save" wins over the directory flag, which has a meaning for "open" alone.
  const GtkFileChooserAction action = save         ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : *directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                   : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string fallback_title = save ? "Save File" : *directory ? "Select Folder" : "Open File";
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title->value_or(fallback_title).c_str(),
                                                             access.window(req.window_label), action,
                                                             save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // GTK does not allow multiple selection in save mode, so the flag is masked here and again in
  // the record below, which keeps the answer a single path.
  gtk_file_chooser_set_select_multiple(chooser, !save && *multiple);
  gtk_file_chooser_set_create_folders(chooser, *create_dirs);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // Entries that are not objects, and extensions that are not text, are skipped without an error.
  // The extension "png" becomes the pattern "*.png".
  for (const auto& f : filters.is_array() ? filters : Json::array()) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.value("name", "").c_str());
    if (f.contains("extensions") && f["extensions"].is_array())
      for (const auto& e : f["extensions"])
        if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
    // The chooser takes over the new filter's floating reference, so there is nothing to release
    // here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
  // An existing folder is simply opened. For a save, "/home/u/notes/a.txt" opens /home/u/notes and
  // suggests a.txt; if that folder does not exist, the name is still suggested. For an open, the
  // path is selected as a file.
  if (*default_path && !(*default_path)->empty()) {
    const std::string& p = **default_path;
    if (g_file_test(p.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else if (save) {
      auto dir = own_g(g_path_get_dirname(p.c_str()));
      auto base = own_g(g_path_get_basename(p.c_str()));
      if (g_file_test(dir.get(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir.get());
      gtk_file_chooser_set_current_name(chooser, base.get());
    } else {
      gtk_file_chooser_set_filename(chooser, p.c_str());
    }
  }
  auto* pending = new PendingDialog{req.command, std::move(respond), !save && *multiple};
  g_signal_connect_data(dialog, "response", G_CALLBACK(MURMEL_GUARDED(on_file_response)), pending,
                        [](gpointer p, GClosure*) { delete static_cast<PendingDialog*>(p); }, GConnectFlags(0));
  // Returns at once; the choice arrives through the "response" signal.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return {};
}

}  // namespace

void register_dialog_plugin(PluginContext& ctx, const ShellAccess& access) {
  register_shell_commands(ctx, "dialog", [access](PluginContext&, const PluginRequest& req, Responder respond) {
    // GTK may be used from the main thread alone. The request and responder are captured by copy
    // because this work can run after the handler has returned.
    run_on_main([access, req, respond] {
      const bool files = req.command == "open" || req.command == "save";
      // The responder moves into the dialog only once the arguments were read.
      Responder keep = respond;
      auto shown = files ? file_dialog(access, req, std::move(keep)) : message_dialog(access, req, std::move(keep));
      // The lambda's own copy of the responder still works after the other was handed over, so a
      // refused argument gets its answer here.
      if (!shown) respond(answer_error(shown.error()));
    });
  });
}

}  // namespace murmel::gtk

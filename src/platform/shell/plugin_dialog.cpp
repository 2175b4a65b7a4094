// The dialog plug-in: file choosers (GtkFileChooserNative, so the desktop's
// portal serves them where GTK uses one) and message dialogs, modal over the
// main window and answered when the user has chosen; the loop keeps running.
#include <filesystem>

#include "platform/json/errors.hpp"
#include "platform/shell/plugin_text.hpp"
#include "platform/shell/plugins.hpp"
#include "platform/shell/save_choices.hpp"

namespace kal::platform::shell::plugins {
namespace {

// Keeps the call alive between showing a dialog and its response. Allocated just before the signal
// is connected and deleted by the response handler, after the answer.
struct Pending {
  Call call;
  bool multiple = false;
  bool save = false;
};

// Null while there is no main window; GTK then shows the dialog without a parent.
GtkWindow* parent_of(const Call& call) {
  return call.impl->window ? GTK_WINDOW(call.impl->window) : nullptr;
}

// The chooser's options object: {title, multiple, directory, defaultPath,
// filters: [{name, extensions}]}; every member optional.
Result<const Json*> options_of(Call& call) {
  // Static, because a pointer to it is returned when the call has no options; the callers can then
  // look up members without a special case.
  static const Json empty = Json::object();
  auto options = call.member("options", false);
  if (!options) return fail(std::move(options.error()));
  // Two levels: the Result tells whether the lookup failed, the pointer inside it whether the
  // member is there.
  if (!*options) return &empty;
  if (!(*options)->is_object()) {
    return fail(call.invalid("options", platform::json::invalid_type(**options, "a map")));
  }
  return *options;
}

// Missing and null both read as the empty string, so callers test empty() and cannot tell {title:
// ""} from no title. Another type fails the call with the key's name in the text.
Result<std::string> string_option(Call& call, const Json& options, const char* key) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return std::string();
  if (!it->is_string()) return fail(call.invalid("options", std::string(key) + ": " +
                                                                 platform::json::invalid_type(*it, "a string")));
  return it->get<std::string>();
}

// As string_option, with false for a missing or null member; numbers and strings are not
// converted.
Result<bool> bool_option(Call& call, const Json& options, const char* key) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return false;
  if (!it->is_boolean()) return fail(call.invalid("options", std::string(key) + ": " +
                                                                  platform::json::invalid_type(*it, "a boolean")));
  return it->get<bool>();
}

// Adds the filters in the order given. On an error the filters before the bad one are already on
// the chooser, so the caller has to drop the chooser.
Result<void> add_filters(Call& call, const Json& options, GtkFileChooser* chooser) {
  auto it = options.find("filters");
  if (it == options.end() || it->is_null()) return {};
  if (!it->is_array()) return fail(call.invalid("options", "filters: " + platform::json::invalid_type(*it, "a sequence")));
  for (const Json& f : *it) {
    // A filter that is not an object gets f.end() for both lookups, so the one condition below
    // covers a wrong type, a missing member and a member of the wrong kind.
    const auto name = f.is_object() ? f.find("name") : f.end();
    const auto extensions = f.is_object() ? f.find("extensions") : f.end();
    if (name == f.end() || !name->is_string() || extensions == f.end() || !extensions->is_array()) {
      return fail(call.invalid("options", "filters: each filter needs `name` and `extensions`"));
    }
    // Created only after the checks, so no early return leaves a filter without an owner.
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name->get<std::string>().c_str());
    for (const Json& e : *extensions) {
      // An extension that is not a string is skipped; it does not fail the call.
      if (e.is_string()) gtk_file_filter_add_pattern(filter, extension_pattern(e.get<std::string>()).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating ref
  }
  return {};
}

// Runs once the user has accepted or dismissed the chooser. It answers the call, then frees the
// Pending and drops the reference show_chooser got from gtk_file_chooser_native_new.
void on_chooser_response(GtkNativeDialog* native, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  Json answer;  // null: cancelled
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
    Json list = Json::array();
    for (GSList* l = files; l; l = l->next) list.push_back(std::string(static_cast<char*>(l->data)));
    // GTK hands over both the list and its strings; the strings were copied into the JSON above.
    g_slist_free_full(files, g_free);
    // With multiple set the answer is a list even for a single file: one choice gives ["/a/b"],
    // where a plain open gives "/a/b".
    if (pending->multiple)
      answer = std::move(list);
    else if (!list.empty())
      answer = list.front();
    // A cancelled save leaves the answer null and records nothing. The record is made before the
    // answer, so it is in place when the page learns the path.
    if (pending->save && answer.is_string()) record_save_choice(answer.get<std::string>());
  }
  pending->call.answer(std::move(answer));
  delete pending;
  g_object_unref(native);
}

// Shared by open and save. All options are read and checked before the chooser is built, and call
// is moved away only at the end, so every error on the way can still be reported through it.
void show_chooser(Call& call, bool save) {
  auto options = options_of(call);
  if (!options) return call.error(std::move(options.error()));
  const Json& o = **options;
  auto title = string_option(call, o, "title");
  auto default_path = string_option(call, o, "defaultPath");
  auto multiple = bool_option(call, o, "multiple");
  auto directory = bool_option(call, o, "directory");
  for (const auto* r : {&title, &default_path}) {
    if (!*r) return call.error(r->error());
  }
  for (const auto* r : {&multiple, &directory}) {
    if (!*r) return call.error(r->error());
  }
  // For a save, `directory` has no effect; its type is still checked.
  const GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : *directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                   : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(title->empty() ? nullptr : title->c_str(), parent_of(call), action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  // GTK does not allow multiple selection with the save action, so `multiple` is applied to the
  // other two only.
  if (!save) gtk_file_chooser_set_select_multiple(chooser, *multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (auto added = add_filters(call, o, chooser); !added) {
    // Nothing is connected or shown yet; dropping the only reference frees the chooser with the
    // filters it already took.
    g_object_unref(native);
    return call.error(std::move(added.error()));
  }
  // The folder test comes first, so an existing folder is entered for open and save alike. A save
  // to "/home/u/new.txt" otherwise starts in "/home/u" with the name "new.txt" filled in; the file
  // need not exist. An open selects an existing file and falls back to its parent folder for a
  // missing one. The error_code overloads make an unreadable path count as false instead of
  // throwing.
  if (!default_path->empty()) {
    std::error_code ec;
    const std::filesystem::path path(*default_path);
    if (std::filesystem::is_directory(path, ec)) {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else if (save) {
      if (path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    } else if (std::filesystem::exists(path, ec)) {
      gtk_file_chooser_set_filename(chooser, path.c_str());
    } else if (path.has_parent_path()) {
      gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    }
  }
  // `multiple` is forced off for a save, so its answer is a string or null, as the response
  // handler's record step expects. From here on call is moved from and must not be used.
  auto* pending = new Pending{std::move(call), !save && *multiple, save};
  g_signal_connect(native, "response", G_CALLBACK(on_chooser_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

// {options: …} → a path, a list of paths (multiple) or null.
void open(Call& call) { show_chooser(call, false); }
// {options: …} → a path or null.
void save(Call& call) { show_chooser(call, true); }

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  // Closing the dialog without a button gives GTK_RESPONSE_DELETE_EVENT, which counts as false,
  // like No and Cancel.
  const bool yes = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES || response == GTK_RESPONSE_ACCEPT;
  pending->call.answer(Json(yes));
  delete pending;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// {message, title?, kind?: "info" | "warning" | "error", buttons?: "ok" |
// "okCancel" | "yesNo", okLabel?, cancelLabel?} → true when the user chose
// the first (affirmative) button.
void message(Call& call) {
  auto text = call.text("message");
  auto title = call.optional_text("title");
  auto kind = call.optional_text("kind");
  auto buttons = call.optional_text("buttons");
  auto ok_label = call.optional_text("okLabel");
  auto cancel_label = call.optional_text("cancelLabel");
  if (!text) return call.error(std::move(text.error()));
  for (auto* r : {&title, &kind, &buttons, &ok_label, &cancel_label}) {
    if (!*r) return call.error(std::move(r->error()));
  }
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (*kind && **kind == "warning")
    type = GTK_MESSAGE_WARNING;
  else if (*kind && **kind == "error")
    type = GTK_MESSAGE_ERROR;
  else if (*kind && **kind != "info")
    return call.error(call.invalid("kind", "expected \"info\", \"warning\" or \"error\""));
  // A missing `buttons` means a single OK button.
  const std::string set = buttons->value_or("ok");
  if (set != "ok" && set != "okCancel" && set != "yesNo") {
    return call.error(call.invalid("buttons", "expected \"ok\", \"okCancel\" or \"yesNo\""));
  }
  // The text is passed through "%s", so a message such as "100% done" is not read as a format
  // string. GTK_BUTTONS_NONE leaves the buttons to the code below, which can label them freely.
  GtkWidget* dialog = gtk_message_dialog_new(parent_of(call),
                                             static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, GTK_BUTTONS_NONE, "%s", text->c_str());
  if (*title) gtk_window_set_title(GTK_WINDOW(dialog), (*title)->c_str());
  if (set != "ok") {
    // GTK's own translation domain supplies the default labels, so they follow the user's
    // language; the underscore marks the mnemonic.
    const char* cancel = g_dgettext("gtk30", set == "yesNo" ? "_No" : "_Cancel");
    gtk_dialog_add_button(GTK_DIALOG(dialog), *cancel_label ? (*cancel_label)->c_str() : cancel,
                          set == "yesNo" ? GTK_RESPONSE_NO : GTK_RESPONSE_CANCEL);
  }
  const char* ok = g_dgettext("gtk30", set == "yesNo" ? "_Yes" : "_OK");
  // Added after the negative button. Its response id is one of those on_message_response takes as
  // true.
  gtk_dialog_add_button(GTK_DIALOG(dialog), *ok_label ? (*ok_label)->c_str() : ok,
                        set == "yesNo" ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
  auto* pending = new Pending{std::move(call), false};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), pending);
  gtk_widget_show(dialog);
}

constexpr Command commands[] = {
    {"plugin:dialog|message", message},
    {"plugin:dialog|open", open},
    {"plugin:dialog|save", save},
};

}  // namespace

// The span views a table with static storage, so it stays valid for the whole run.
std::span<const Command> dialog_commands() {
  return commands;
}

}  // namespace kal::platform::shell::plugins

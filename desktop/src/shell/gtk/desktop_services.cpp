/*
 * Two services that finish through callbacks on the GTK main loop. The open panel returns at once
 * and delivers its result from the "response" signal, so the state it needs lives on the heap
 * until then. Revealing a file sends a request over the session bus and returns before the answer;
 * each failure on that path ends in opening the parent folder instead.
 */
#include "desktop/shell/gtk/desktop_services.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cctype>
#include <utility>

#include "desktop/shell/gtk/web_window.h"
#include "desktop/shell/system.h"
#include "core/text.h"

namespace quillmark::desktop::gtk {

namespace {

// GTK 3 matches file patterns case-sensitively: "png" becomes "*.[pP][nN][gG]" so that
// IMAGE.PNG is offered as well.
std::string case_blind_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    // Only characters with two cases get a bracket pair; digits and dots pass unchanged, so "jp2"
    // becomes "*.[jJ][pP]2".
    if (core::text::ascii_lower(c) != core::text::ascii_upper(c)) {
      pattern += '[';
      pattern += core::text::ascii_lower(c);
      pattern += core::text::ascii_upper(c);
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // A wildcard inside brackets stands for itself: "c?" gives "*.[cC][?]", which does not match
      // "a.cc".
      pattern += '[';
      pattern += static_cast<char>(c);
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

// Carries the panel and its callback from show_open_panel to the signal handler, which owns and
// deletes it.
struct PanelRun {
  GtkFileChooserNative* panel;
  std::function<void(ShellResult<std::optional<std::filesystem::path>>)> done;
};

// Must run while the panel is still alive, since it reads the selection from it. Any response but
// accept, closing the dialog included, counts as a cancel and yields a successful empty result,
// not an error.
ShellResult<std::optional<std::filesystem::path>> panel_choice(GtkFileChooserNative* panel, gint response) {
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel);
  if (char* name = gtk_file_chooser_get_filename(chooser)) {
    std::filesystem::path path(name);
    g_free(name);
    return path;
  }
  // A null filename means the choice has no local path, so its URI goes into the error text; the
  // URI may be null too.
  char* uri = gtk_file_chooser_get_uri(chooser);
  std::string text = std::string("The chosen file is not a local file: ") + (uri ? uri : "(unknown)");
  g_free(uri);
  return std::unexpected(text);
}

}  // namespace

void show_open_panel(WebWindow* parent, const std::string& title, const std::vector<FileFilter>& filters,
                     std::function<void(ShellResult<std::optional<std::filesystem::path>>)> done) {
  GtkWindow* owner = parent ? static_cast<GtkWindow*>(parent->native_window()) : nullptr;
  GtkFileChooserNative* panel =
      gtk_file_chooser_native_new(title.c_str(), owner, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  for (const auto& filter : filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const auto& ext : filter.extensions) gtk_file_filter_add_pattern(f, case_blind_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, f);  // takes the floating reference
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(panel), TRUE);
  auto* run = new PanelRun{panel, std::move(done)};
  g_signal_connect(panel, "response", G_CALLBACK(+[](GtkNativeDialog*, gint response, gpointer p) {
                     // Takes ownership, so the run is freed even if the callback throws.
                     std::unique_ptr<PanelRun> run(static_cast<PanelRun*>(p));
                     auto result = panel_choice(run->panel, response);
                     // Drops the reference from gtk_file_chooser_native_new; the choice has
                     // already been copied out.
                     g_object_unref(run->panel);
                     run->done(std::move(result));
                   }),
                   run);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(panel));
}

ShellStatus reveal_in_file_manager(const std::filesystem::path& file) {
  GError* error = nullptr;
  GDBusConnection* bus = g_getenv("DBUS_SESSION_BUS_ADDRESS") ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error) : nullptr;
  if (error) g_error_free(error);
  if (!bus) return system::open_with_default_app(file.parent_path().string());

  char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  // Conversion fails for a relative path, for example.
  if (!uri) {
    g_object_unref(bus);
    return system::open_with_default_app(file.parent_path().string());
  }
  const char* uris[] = {uri, nullptr};
  // A heap copy, because the callback runs after this function has returned; the callback deletes
  // it.
  auto* folder = new std::string(file.parent_path().string());
  // The file manager may take a moment to start; its answer is not waited for. When no
  // file manager offers the interface, the folder is opened instead.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                         [](GObject* source, GAsyncResult* result, gpointer p) {
                           std::unique_ptr<std::string> folder(static_cast<std::string*>(p));
                           GError* error = nullptr;
                           GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                           if (reply) g_variant_unref(reply);
                           // Also reached when no answer comes within the 5000 ms timeout.
                           if (error) {
                             g_error_free(error);
                             (void)system::open_with_default_app(*folder);
                           }
                         },
                         folder);
  // The variant holds its own copy of the URI, and the pending call keeps the connection alive, so
  // both can be released here.
  g_free(uri);
  g_object_unref(bus);
  // Success means only that the request was sent; a later failure is not reported to the caller.
  return {};
}

}  // namespace quillmark::desktop::gtk

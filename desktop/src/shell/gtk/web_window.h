// The native window with its web view: one GTK window holding a WebKitGTK view that shows
// the embedded pages under our own URI scheme, carries the page bridge, and refuses to
// navigate anywhere else. Kept free of GTK and WebKit types so that only the files of this
// folder see their headers.
//
// Threads: create, load, close and the queries run on the GTK main thread. emit and the
// PageReply operations may be called from any thread; they hand their work to the main loop.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::desktop::gtk {

// The answer to one call of the page. The first answer counts; later ones are ignored.
// Callable from any thread.
class PageReply {
 public:
  virtual ~PageReply() = default;
  virtual void json(std::string text) = 0;    // the reply value as JSON text
  virtual void bytes(std::string data) = 0;   // raw bytes; the page receives an ArrayBuffer
  virtual void error(std::string text) = 0;   // the page's promise rejects with this text
  // Whether a JSON reply may come in pieces: part() hands on each leading piece, and the
  // answer (json) carries the last one, or an error breaks the reply off.
  virtual bool takes_parts() const { return false; }
  virtual void part(std::string) {}
};

// One call of invoke from the page: the command name and either the arguments as JSON text
// or the raw bytes of a byte-buffer argument.
struct PageCall {
  std::string command;
  bool raw = false;                 // true: the argument was a byte buffer, in `bytes`
  std::string json;                 // the arguments as JSON text when !raw
  std::vector<std::uint8_t> bytes;  // the request body when raw
  std::unique_ptr<PageReply> reply;
};

// A file answered under our scheme: its bytes, its content type and, for pages, the content
// security policy header (empty for none).
struct ServedFile {
  std::string body;
  std::string content_type;
  std::string content_security_policy;
};

struct WindowOptions {
  std::string label = "main";
  std::string title;
  int width = 800;   // inner size in logical pixels whenever the window is not maximized
  int height = 600;
  bool maximized = false;
  std::string start_path = "index.html";  // page shown first, relative to the origin
  // Folder for local storage, IndexedDB and caches; none keeps them in memory only.
  std::optional<std::filesystem::path> storage_dir;
  bool developer_tools = false;
};

struct WindowHooks {
  // The file for an exact asset path ("/index.html"); none answers 404.
  std::function<std::optional<ServedFile>(std::string_view path)> file;
  // Every invoke of our page. Called on the main thread; the call's reply answers it.
  std::function<void(PageCall)> call;
  // The window has been closed by the user or destroyed.
  std::function<void()> closed;
  // Our page has finished loading (a test build may probe it from here).
  std::function<void(const std::string& uri)> loaded;
};

// The scheme of our pages and the origin they are served under.
inline constexpr std::string_view kPageScheme = "quillmark";
inline constexpr std::string_view kPageOrigin = "quillmark://localhost";
// The scheme of raw-byte requests and replies; the content security policy lists it under
// connect-src as "ipc:".
inline constexpr std::string_view kBridgeScheme = "ipc";
inline constexpr std::string_view kBridgeOrigin = "ipc://localhost";

class WebWindow {
 public:
  // Creates the window, shows it and starts loading the start page. GTK must be initialised.
  // Fails with a description when the window or its web view cannot be made.
  static std::expected<std::unique_ptr<WebWindow>, std::string> create(WindowOptions options, WindowHooks hooks);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const;
  // The address of the page shown (or being loaded); empty before the first load.
  std::string uri() const;
  // Loads an address of our own scheme; anything else is refused with a description.
  std::expected<void, std::string> load(const std::string& uri);
  // Hands an event to the page's listeners. `payload_json` is a JSON text. Any thread.
  void emit(std::string_view event, std::string payload_json);
  // Runs an async function body in the page and reports its result as JSON text, or the
  // error. Used by the test build's probe only.
  void run_async_script(std::string body, std::function<void(bool ok, std::string text)> done);
  // Destroys the window (the closed hook runs).
  void close();
  // The GtkWindow, for dialogs that need their parent; null once closed.
  void* native_window() const;

 private:
  struct Impl;
  explicit WebWindow(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

// Runs `work` on the GTK main thread: at once when called there, else from the main loop.
void run_on_main(std::function<void()> work);
// Queues `work` for the main loop, also when called on the main thread: for work that must
// not run inside the current callback (closing the window from within one of its signals).
void queue_on_main(std::function<void()> work);
// Whether the caller is the main thread (the one that started the program).
bool on_main_thread();

}  // namespace quillmark::desktop::gtk

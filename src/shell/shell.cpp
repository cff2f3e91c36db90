#include "shell/shell.hpp"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <map>

#include "base/log.hpp"
#include "records/json_writer.hpp"
#include "records/kit.hpp"
#include "shell/bridge_script.hpp"
#include "shell/protocols.hpp"
#include "shell/services/services.hpp"
#include "shell/window.hpp"
#include "shell/worker_pool.hpp"

namespace mq::shell {

namespace {

constexpr const char* kTarget = "shell";
// The hidden windows' pages load after the first visible window's page, or
// after this long in any case.
constexpr guint kPreheatLimitMs = 10000;

std::string window_not_found(std::string_view label) { return "window " + std::string(label) + " not found"; }

// The JSON envelope the page script turns into a resolved or rejected promise;
// a result that is not JSON makes the page's parse fail, and so its promise.
std::string envelope(bool ok, const std::string& text) {
  if (ok) return "{\"ok\":true,\"value\":" + text + "}";
  std::string out = "{\"ok\":false,\"error\":";
  records::JsonWriter(out).string(text);
  return out + "}";
}

// {"label": ..., "focused": ...} of the window events; `focused` when given.
std::string label_payload(std::string_view label, const bool* focused) {
  std::string out;
  records::JsonWriter w(out);
  w.begin_object();
  w.key("label");
  w.string(label);
  if (focused) {
    w.key("focused");
    w.boolean(*focused);
  }
  w.end_object();
  return out;
}

// The shell's folders for scope patterns.
context::FolderVariables folder_variables(const context::Identity& identity) {
  context::FolderVariables folders;
  folders["$APPDATA"] = std::filesystem::path(g_get_user_data_dir()) / identity.identifier;
  folders["$HOME"] = g_get_home_dir();
  folders["$TEMP"] = g_get_tmp_dir();
  if (const char* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP)) folders["$DESKTOP"] = desktop;
  if (const char* download = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) folders["$DOWNLOAD"] = download;
  return folders;
}

// Forwards log records to the pages as "log://log", with the levels numbered
// 1 trace ... 5 error.
class PageLogSink : public base::log::Sink {
 public:
  explicit PageLogSink(EventSink& events) : events_(events) {}
  void write(const base::log::Record& record) override {
    static constexpr int kLevels[] = {0, 5, 4, 3, 2, 1};  // by Level: off, error, warn, info, debug, trace
    std::string payload;
    records::JsonWriter w(payload);
    w.begin_object();
    w.key("level");
    w.integer(static_cast<std::int64_t>(kLevels[static_cast<int>(record.level)]));
    w.key("message");
    w.string(record.message);
    w.end_object();
    events_.emit("log://log", std::move(payload));
  }

 private:
  EventSink& events_;
};

}  // namespace

class Shell::Impl final : public ShellHost {
 public:
  Impl(Shell& shell, const context::AppDescription& description, CommandHandler& handler, ShellOptions options)
      : shell_(shell),
        description_(description),
        handler_(handler),
        options_(options),
        folders_(folder_variables(description.identity)),
        hooks_{[this](Window& w, JSCValue* v, WebKitScriptMessageReply* r) { on_call(w, v, r); },
               [this](Window& w) { request_close(w); }, [this](Window& w, bool focused) { on_focus(w, focused); },
               [this](Window& w, int width, int height, int scale) { on_resized(w, width, height, scale); },
               [this](Window& w, const std::string& url) { return on_navigate(w, url); },
               [this](Window& w) { on_loaded(w); }} {
    add_window_commands(commands_, *this);
    add_event_commands(commands_, *this);
    add_fs_commands(commands_, *this);
    add_path_commands(commands_, *this);
    add_log_commands(commands_);
    add_opener_commands(commands_);
    add_clipboard_commands(commands_, *this);
    make_web_context();
    set_default_icon();
  }

  ~Impl() override {
    if (log_sink_) base::log::remove_sink(log_sink_);
    main_.close();
    windows_.clear();
    if (web_context_) g_object_unref(web_context_);
  }

  // ---------------------------------------------------------------- ShellHost
  Window* find_window(std::string_view label) override {
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows_) labels.push_back(label);
    return labels;
  }

  void request_close(Window& window) override {
    const std::string label = window.label();
    // A window already taken out is going anyway.
    if (find_window(label) != &window) return;
    emit_all("window://close-requested", label_payload(label, nullptr));
    if (event_handler_ && event_handler_({label, WindowEventKind::CloseRequested})) return;
    // Destroyed from the loop, outside the signal that asked for it; only
    // this window, not a new one that took its label in the meantime.
    main_.defer([this, label, asked = std::weak_ptr<Window>(windows_.at(label))] {
      const auto window = asked.lock();
      if (window && find_window(label) == window.get()) destroy_window(label);
    });
  }

  EventSink& events() override { return shell_; }
  const context::FolderVariables& folders() const override { return folders_; }
  void run_blocking(std::function<void()> work) override { workers_.submit(std::move(work)); }
  void post_to_main(std::function<void()> work) override { main_.post(std::move(work)); }

  // ---------------------------------------------------------------- the shell
  MainThread& main() { return main_; }

  int run(std::function<void()> on_started) {
    for (const auto& config : description_.windows) {
      const bool later = !config.visible;
      if (auto made = create_window(config, {}, later); !made) {
        MQ_ERROR(kTarget, "[Shell] {}", made.error().text);
      } else if (later) {
        preheat_.push_back(config.label);
      }
    }
    // In case no visible window's page ever finishes loading.
    preheat_timer_ = g_timeout_add(
        kPreheatLimitMs,
        +[](gpointer self) -> gboolean {
          static_cast<Impl*>(self)->preheat_timer_ = 0;
          static_cast<Impl*>(self)->begin_preheat();
          return G_SOURCE_REMOVE;
        },
        this);
    log_sink_ = std::make_shared<PageLogSink>(shell_);
    base::log::add_sink(log_sink_);
    if (on_started) main_.defer(std::move(on_started));
    loop_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    loop_ = nullptr;
    if (preheat_timer_) g_source_remove(preheat_timer_);
    preheat_timer_ = 0;
    base::log::remove_sink(log_sink_);
    log_sink_.reset();
    main_.close();
    windows_.clear();
    return exit_code_;
  }

  void quit(int code) {
    exit_code_ = code;
    if (loop_) g_main_loop_quit(loop_);
  }

  void set_event_handler(WindowEventHandler handler) { event_handler_ = std::move(handler); }

  void set_resize_handler(const std::string& label, ResizeHandler handler) {
    resize_handlers_[label] = std::move(handler);
  }

  void destroy_window(const std::string& label) {
    const auto it = windows_.find(label);
    if (it == windows_.end()) return;
    windows_.erase(it);
    gone(label);
  }

  // Takes the window out at once (its label is free again) and hides it; the
  // object goes from the loop, since the call may come from inside one of
  // its own signal handlers (a command of its page).
  void destroy_now(const std::string& label) {
    const auto it = windows_.find(label);
    if (it == windows_.end()) return;
    std::shared_ptr<Window> window(std::move(it->second));
    windows_.erase(it);
    window->hide();
    main_.defer([window] {});
    gone(label);
  }

  // Runs `op` on the window labelled `label`, on the main thread.
  template <class Op, class T = std::invoke_result_t<Op, Window&>>
  base::Result<T, std::string> with_window(std::string_view label, Op op) {
    auto result = main_.call([&]() -> base::Result<T, std::string> {
      Window* w = find_window(label);
      if (!w) return base::unexpected(window_not_found(label));
      if constexpr (std::is_void_v<T>) {
        op(*w);
        return {};
      } else {
        return op(*w);
      }
    });
    if (!result) return base::unexpected(std::move(result).error());
    return std::move(result).value();
  }

  base::Result<void, CreateError> create_window(const context::WindowConfig& config, WindowLinks links,
                                                bool load_later = false) {
    if (windows_.contains(config.label)) {
      return base::unexpected(
          CreateError{CreateError::Stage::Window, "a window labelled " + config.label + " already exists"});
    }
    Window* parent = nullptr;
    if (links.parent) {
      parent = find_window(*links.parent);
      if (!parent) return base::unexpected(CreateError{CreateError::Stage::Parent, window_not_found(*links.parent)});
    }
    std::string script;
    if (config.content == context::WindowContent::App) {
      if (description_.owns_label(config.label)) {
        std::string label_json;
        records::JsonWriter(label_json).string(config.label);
        script = std::string(kBridgeScript) + "(" + label_json + ");";
      } else {
        MQ_WARN(kTarget, "[Shell] Window {} gets no command bridge: the program owns no such label", config.label);
      }
    }
    // Our pages share one web process: the windows start faster and take far
    // less memory. Someone else's page gets a process of its own.
    WebKitWebView* share = nullptr;
    if (config.content == context::WindowContent::App) {
      for (const auto& [label, window] : windows_) {
        if (window->config().content == context::WindowContent::App) share = window->view();
      }
    }
    if (links.on_navigation) navigation_handlers_[config.label] = std::move(links.on_navigation);
    if (links.on_destroyed) destroyed_handlers_[config.label] = std::move(links.on_destroyed);
    const auto window =
        std::make_shared<Window>(config, web_context_, share, script, options_.automation, hooks_, parent);
    windows_.emplace(config.label, window);
    window->start(!load_later);
    return {};
  }

  // Loads the next hidden window's page that nothing has loaded yet; the
  // one after it follows when this one has loaded.
  void preheat_next() {
    preheating_.clear();
    while (!preheat_.empty()) {
      const std::string label = std::move(preheat_.front());
      preheat_.pop_front();
      Window* window = find_window(label);
      if (!window || window->load_requested()) continue;
      preheating_ = label;
      window->load();
      return;
    }
  }

  void emit_to_page(std::string_view label, std::string_view event, std::string_view payload) {
    if (Window* w = find_window(label)) w->deliver(event, payload);
  }

  void emit_all(std::string_view event, std::string_view payload) {
    for (auto& [label, window] : windows_) window->deliver(event, payload);
  }

 private:
  void make_web_context() {
    if (!options_.automation) {
      // The remote inspector would let any local process script our pages.
      g_unsetenv("WEBKIT_INSPECTOR_SERVER");
      g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    }
    const auto data = std::filesystem::path(g_get_user_data_dir()) / description_.identity.identifier / "webview";
    const auto cache = std::filesystem::path(g_get_user_cache_dir()) / description_.identity.identifier / "webview";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                        "base-cache-directory", cache.c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // Our pages never browse: no back-forward page cache, small memory caches.
    webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    webkit_web_context_register_uri_scheme(web_context_, std::string(kPageScheme).c_str(), &Impl::on_page_request, this,
                                           nullptr);
    webkit_web_context_register_uri_scheme(web_context_, std::string(kAssetScheme).c_str(), &Impl::on_asset_request,
                                           this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    for (const auto scheme : {kPageScheme, kAssetScheme}) {
      const std::string name(scheme);
      webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
      // Pages from the web may neither load nor embed either scheme.
      webkit_security_manager_register_uri_scheme_as_local(security, name.c_str());
      // Module scripts and fetch() use CORS requests, which WebKit makes only
      // to schemes that take part in CORS.
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }

    if (options_.automation) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started", G_CALLBACK(&Impl::on_automation_started), this);
    }
  }

  void set_default_icon() {
    if (description_.default_window_icon.size() != 16 * 16 * 4) return;
    GBytes* bytes =
        g_bytes_new_static(description_.default_window_icon.data(), description_.default_window_icon.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
    g_bytes_unref(bytes);
  }

  void on_resized(Window& window, int width, int height, int scale) {
    const auto it = resize_handlers_.find(window.label());
    if (it == resize_handlers_.end()) return;
    // A copy: the handler may resize the window, which may report again.
    const ResizeHandler handler = it->second;
    handler(width, height, scale);
  }

  // What remains of a window once it has left `windows_`: its handlers go,
  // and the program hears of it.
  void gone(const std::string& label) {
    if (label == preheating_) preheat_next();
    resize_handlers_.erase(label);
    navigation_handlers_.erase(label);
    const auto destroyed = destroyed_handlers_.extract(label);
    if (event_handler_) event_handler_({label, WindowEventKind::Destroyed});
    if (destroyed) destroyed.mapped()();
  }

  bool on_navigate(Window& window, const std::string& url) {
    const std::string label = window.label();
    // A window taken out but not yet deleted goes nowhere: its label may
    // already be another window's.
    if (find_window(label) != &window) return false;
    const auto it = navigation_handlers_.find(label);
    if (it == navigation_handlers_.end()) return true;
    // A copy: the handler may close windows, this one included.
    const NavigationHandler handler = it->second;
    const NavigationDecision decision = handler(url);
    const auto still = windows_.find(label);
    if (decision == NavigationDecision::IgnoreAndClose && still != windows_.end() && still->second.get() == &window) {
      main_.defer([this, label, asked = std::weak_ptr<Window>(still->second)] {
        const auto target = asked.lock();
        if (target && find_window(label) == target.get()) request_close(*target);
      });
    }
    return decision == NavigationDecision::Load;
  }

  void on_loaded(Window& window) {
    if (!preheat_started_ && window.config().visible) {
      begin_preheat();
    } else if (!preheating_.empty() && window.label() == preheating_) {
      preheat_next();
    }
  }

  void begin_preheat() {
    if (preheat_started_) return;
    preheat_started_ = true;
    if (preheat_timer_) g_source_remove(preheat_timer_);
    preheat_timer_ = 0;
    preheat_next();
  }

  void on_focus(Window& window, bool focused) {
    emit_all("window://focus-changed", label_payload(window.label(), &focused));
    if (event_handler_) {
      event_handler_({window.label(), focused ? WindowEventKind::FocusGained : WindowEventKind::FocusLost});
    }
  }

  // ---------------------------------------------------------------- the bridge
  void on_call(Window& window, JSCValue* value, WebKitScriptMessageReply* reply) {
    if (!window.shows_own_page()) {
      // A page from outside in one of our windows gets no answer at all.
      const char* uri = webkit_web_view_get_uri(window.view());
      MQ_WARN(kTarget, "[Bridge] Ignored a call in window {} from {}", window.label(), uri ? uri : "no page");
      return;
    }
    // Held until the answer is sent; released even when it never is.
    std::shared_ptr<JSCContext> js(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), g_object_unref);
    std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                   webkit_script_message_reply_unref);
    // The envelope travels as text and the page parses it: cheaper than
    // building the value here for WebKit to copy across.
    const auto deliver = [this, js, held](bool ok, std::string text) {
      main_.post([js, held, ok, text = std::move(text)] {
        JSCValue* answer = jsc_value_new_string(js.get(), envelope(ok, text).c_str());
        webkit_script_message_reply_return_value(held.get(), answer);
        g_object_unref(answer);
      });
    };

    std::optional<records::Value> message;
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      if (auto parsed = records::read_json<records::Value>(text)) message = std::move(parsed).value();
      g_free(text);
    }
    if (!message || !message->is_object() || !message->contains("cmd") || !(*message)["cmd"].is_string()) {
      Responder(std::string(), deliver).reject("malformed command call");
      return;
    }
    std::string name = (*message)["cmd"].get<std::string>();
    records::Value args = message->contains("args") ? std::move((*message)["args"]) : records::Value::object();
    Responder responder(name, deliver);

    if (name.starts_with("plugin:")) {
      call_shell_command(window, std::move(name), std::move(args), responder);
      return;
    }
    const Invocation invocation{window.label(), name, records::CommandArgs(std::move(args))};
    if (!handler_.handle(invocation, responder)) responder.reject(command_not_found_text(name));
  }

  void call_shell_command(Window& window, std::string name, records::Value args, Responder& responder) {
    auto allowance = description_.permissions.check(name, context::Caller{window.label(), std::nullopt});
    if (!allowance) {
      responder.reject(allowance.error());
      return;
    }
    const auto command = commands_.find(name);
    if (command == commands_.end()) {
      responder.reject(command_not_found_text(name));
      return;
    }
    ShellCall call{window, std::move(name), records::CommandArgs(std::move(args)), std::move(allowance).value()};
    command->second(call, responder);
  }

  // ---------------------------------------------------------------- protocols
  Window* window_of(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    for (auto& [label, window] : windows_) {
      if (window->view() == view) return window.get();
    }
    return nullptr;
  }

  static void finish(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, std::string_view type,
                     const std::vector<std::pair<const char*, std::string>>& headers) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
    webkit_uri_scheme_response_set_content_type(response, std::string(type).c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) soup_message_headers_append(h, name, value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, h);  // takes h
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  static void fail(WebKitURISchemeRequest* request, const std::string& why) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }

  static void on_page_request(WebKitURISchemeRequest* request, void* data) {
    auto* self = static_cast<Impl*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request);
    std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), g_object_unref);
    // Decompressing a large module takes a while: off the main thread.
    self->workers_.submit([self, held, path = std::move(path)] {
      auto page = serve_page(*self->description_.assets, path);
      self->main_.post([self, held, page = std::move(page)] {
        if (!page) {
          MQ_ERROR(kTarget, "[Protocol] {}", page.error());
          fail(held.get(), page.error());
          return;
        }
        GBytes* bytes = g_bytes_new(page->body.data(), page->body.size());
        GInputStream* body = g_memory_input_stream_new_from_bytes(bytes);
        // WebKit checks even our pages' requests to their own scheme (module
        // scripts, fetch) as cross-origin ones.
        std::vector<std::pair<const char*, std::string>> headers = {
            {"Access-Control-Allow-Origin", std::string(kPageOrigin)}};
        if (page->carries_policy) {
          headers.emplace_back("Content-Security-Policy", self->description_.content_security_policy());
        }
        finish(held.get(), body, static_cast<gint64>(page->body.size()), page->content_type, headers);
        g_object_unref(body);
        g_bytes_unref(bytes);
      });
    });
  }

  static void on_asset_request(WebKitURISchemeRequest* request, void* data) {
    auto* self = static_cast<Impl*>(data);
    Window* window = self->window_of(request);
    if (!window || !window->has_bridge() || !window->shows_own_page()) {
      fail(request, "asset access denied");
      return;
    }
    const auto file = asset_file_path(webkit_uri_scheme_request_get_path(request));
    if (!file || !self->description_.asset_protocol.enabled ||
        !asset_in_scope(*file, self->description_.asset_protocol.scope, self->folders_)) {
      fail(request, "asset access denied");
      return;
    }
    // Only regular files: a FIFO or a device would never end.
    const int fd = ::open(file->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) ::close(fd);
      fail(request, "asset not found: " + file->string());
      return;
    }
    GInputStream* body = g_unix_input_stream_new(fd, TRUE);
    finish(request, body, static_cast<gint64>(st.st_size), content_type_for(file->string()),
           {{"Access-Control-Allow-Origin", std::string(kPageOrigin)}});
    g_object_unref(body);
  }

  // ---------------------------------------------------------------- automation
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, Impl* self) {
    Window* main = self->find_window("main");
    if (!main && !self->windows_.empty()) main = self->windows_.begin()->second.get();
    return main ? main->view() : nullptr;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, Impl* self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->description_.identity.product_name.c_str());
    const auto& v = self->description_.identity.package_version;
    webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&Impl::on_create_web_view), self);
  }

  Shell& shell_;
  const context::AppDescription& description_;
  CommandHandler& handler_;
  ShellOptions options_;
  context::FolderVariables folders_;
  Window::Hooks hooks_;
  std::map<std::string, ResizeHandler, std::less<>> resize_handlers_;
  std::map<std::string, NavigationHandler, std::less<>> navigation_handlers_;
  std::map<std::string, std::function<void()>, std::less<>> destroyed_handlers_;
  MainThread main_;
  WorkerPool workers_;
  ShellCommands commands_;
  WebKitWebContext* web_context_ = nullptr;
  // Shared so that work deferred to the loop can tell whether the very window
  // it was meant for is still there.
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows_;
  WindowEventHandler event_handler_;
  std::shared_ptr<base::log::Sink> log_sink_;
  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;
  // The hidden described windows whose pages are still to load, in order;
  // the one loading now; whether that has begun; the limit's timer.
  std::deque<std::string> preheat_;
  std::string preheating_;
  bool preheat_started_ = false;
  guint preheat_timer_ = 0;
};

// ------------------------------------------------------------------ Shell

ShellResult Shell::init_toolkit(int& argc, char**& argv) {
  XInitThreads();
  if (!gtk_init_check(&argc, &argv)) return base::unexpected(std::string("cannot open the display"));
  return {};
}

Shell::Shell(const context::AppDescription& description, CommandHandler& handler, ShellOptions options)
    : impl_(std::make_unique<Impl>(*this, description, handler, options)) {}

Shell::~Shell() = default;

void Shell::set_window_event_handler(WindowEventHandler handler) { impl_->set_event_handler(std::move(handler)); }

int Shell::run(std::function<void()> on_started) { return impl_->run(std::move(on_started)); }

void Shell::quit(int exit_code) {
  impl_->main().post([this, exit_code] { impl_->quit(exit_code); });
}

MainThread& Shell::main_thread() { return impl_->main(); }

ShellResult Shell::create_window(context::WindowConfig config) {
  auto made = create_window(std::move(config), {});
  if (!made) return base::unexpected(std::move(made).error().text);
  return {};
}

base::Result<void, CreateError> Shell::create_window(context::WindowConfig config, WindowLinks links) {
  auto result = impl_->main().call([&] { return impl_->create_window(config, std::move(links)); });
  if (!result) return base::unexpected(CreateError{CreateError::Stage::Window, std::move(result).error()});
  return std::move(result).value();
}

bool Shell::has_window(std::string_view label) {
  auto result = impl_->main().call([&] { return impl_->find_window(label) != nullptr; });
  return result && *result;
}

std::vector<std::string> Shell::window_labels() {
  auto result = impl_->main().call([&] { return impl_->window_labels(); });
  return result ? std::move(result).value() : std::vector<std::string>{};
}

ShellResult Shell::show(std::string_view label) {
  return impl_->with_window(label, [](Window& w) { w.show(); });
}
ShellResult Shell::hide(std::string_view label) {
  return impl_->with_window(label, [](Window& w) { w.hide(); });
}
ShellResult Shell::focus(std::string_view label) {
  return impl_->with_window(label, [](Window& w) { w.focus(); });
}
ShellResult Shell::center(std::string_view label) {
  return impl_->with_window(label, [](Window& w) { w.center(); });
}
ShellResult Shell::close(std::string_view label) {
  return impl_->with_window(label, [this](Window& w) { impl_->request_close(w); });
}
ShellResult Shell::set_position(std::string_view label, context::LogicalPosition position) {
  return impl_->with_window(label, [position](Window& w) { w.move(position); });
}
ShellResult Shell::set_size(std::string_view label, context::LogicalSize size) {
  return impl_->with_window(label, [size](Window& w) { w.resize(size); });
}
ShellResult Shell::set_title(std::string_view label, std::string title) {
  return impl_->with_window(label, [&title](Window& w) { w.set_title(title); });
}
ShellResult Shell::set_always_on_top(std::string_view label, bool on) {
  return impl_->with_window(label, [on](Window& w) { w.set_always_on_top(on); });
}

ShellResult Shell::set_resizable(std::string_view label, bool on) {
  return impl_->with_window(label, [on](Window& w) { w.set_resizable(on); });
}
ShellResult Shell::destroy(std::string_view label) {
  return impl_->with_window(label, [this](Window& w) { impl_->destroy_now(std::string(w.label())); });
}
ShellResult Shell::set_resize_handler(std::string_view label, ResizeHandler handler) {
  return impl_->with_window(label, [this, &handler](Window& w) { impl_->set_resize_handler(w.label(), std::move(handler)); });
}

ShellResult Shell::set_underlay(std::string_view label, std::uint32_t width, std::uint32_t height,
                                std::span<const std::uint8_t> rgba) {
  std::shared_ptr<cairo_surface_t> picture;
  if (!rgba.empty()) {
    if (width == 0 || height == 0 || width > 32767 || height > 32767 ||
        rgba.size() < std::size_t{width} * height * 4) {
      return base::unexpected(std::string("the underlay's size does not match its pixels"));
    }
    picture.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height)),
                  cairo_surface_destroy);
    if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS) {
      return base::unexpected(std::string("no memory for the underlay"));
    }
    // Cairo's RGB24 is one native-endian 32-bit word per pixel: 0xXXRRGGBB.
    const int stride = cairo_image_surface_get_stride(picture.get());
    unsigned char* rows = cairo_image_surface_get_data(picture.get());
    for (std::uint32_t y = 0; y < height; ++y) {
      auto* out = reinterpret_cast<std::uint32_t*>(rows + static_cast<std::size_t>(y) * stride);
      const std::uint8_t* in = rgba.data() + std::size_t{y} * width * 4;
      for (std::uint32_t x = 0; x < width; ++x, in += 4) {
        out[x] = 0xff000000u | std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
      }
    }
    cairo_surface_mark_dirty(picture.get());
  }
  return impl_->with_window(label, [&picture](Window& w) { w.set_underlay(picture.get()); });
}

ShellResult Shell::set_icon(std::string_view label, std::span<const unsigned char> image) {
  auto result = impl_->with_window(label, [image](Window& w) { return w.set_icon(image); });
  if (!result) return base::unexpected(std::move(result).error());
  return std::move(result).value();
}

base::Result<bool, std::string> Shell::is_visible(std::string_view label) {
  return impl_->with_window(label, [](Window& w) { return w.visible(); });
}

base::Result<unsigned long, std::string> Shell::native_handle(std::string_view label) {
  return impl_->with_window(label, [](Window& w) { return w.native_handle(); });
}

void Shell::emit(std::string_view event, std::string payload_json) {
  impl_->main().post(
      [this, event = std::string(event), payload = std::move(payload_json)] { impl_->emit_all(event, payload); });
}

void Shell::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
  impl_->main().post([this, label = std::string(label), event = std::string(event), payload = std::move(payload_json)] {
    impl_->emit_to_page(label, event, payload);
  });
}

}  // namespace mq::shell

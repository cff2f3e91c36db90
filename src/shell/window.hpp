// One top-level window and its web view (GTK and WebKitGTK).
//
// A window shows either the embedded front end (App content) or someone
// else's page (External content, the sign-in windows). An App window whose
// label the application description owns gets the command bridge: the page
// script that gives pages `window.__MQ_NATIVE__`, injected into our own pages
// only, and the script message handler "mq" whose calls the window hands to
// its owner with itself as the caller. Other windows get neither.
//
// Events wait for the page (see pending_events.hpp): the bridge tells the
// window, over the script message handler "mqListen", each event name the
// page listens to; an event goes to the page only once it listens to it, and
// waits until then. A committed navigation starts a document that listens to
// nothing.
//
// A transparent window gets an RGBA visual only on a composited screen: with
// no compositing manager nothing blends it with what lies behind, and its
// clear pixels would show black. There it is opaque instead, and shaped to
// what its page paints: the painted box with the corners cut where the page
// left them clear (a rounded card), taken from a snapshot of the page after
// each show and size change.
//
// Thread-safety: main thread only, like everything GTK.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "context/window_config.hpp"
#include "shell/pending_events.hpp"

namespace mq::shell {

class Window {
 public:
  struct Hooks {
    // A call from the page: the message value and its reply, both borrowed.
    std::function<void(Window&, JSCValue*, WebKitScriptMessageReply*)> call;
    // The user or the page asked the window to close.
    std::function<void(Window&)> close_requested;
    std::function<void(Window&, bool focused)> focus_changed;
    // The inner size changed; in physical pixels (GTK's size x the scale).
    std::function<void(Window&, int width, int height, int scale)> resized;
    // Before each navigation of the window's pages (redirects included) to
    // `url`: false cancels it.
    std::function<bool(Window&, const std::string& url)> navigate;
    // A load of the window's page has ended (done or failed).
    std::function<void(Window&)> loaded;
  };

  // `bridge_script` is empty for windows without the bridge. With
  // `share_process_with`, the page runs in that view's web process. With
  // `parent`, the window manager keeps this window above that one.
  Window(const context::WindowConfig& config, WebKitWebContext* web_context, WebKitWebView* share_process_with,
         const std::string& bridge_script, bool automation, Hooks& hooks, Window* parent = nullptr);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Loads the page (unless `load_page` is false: the owner loads it later)
  // and shows the window when its config says so. Apart from the
  // constructor, so that the owner knows the window before its first
  // navigation is decided.
  void start(bool load_page = true);
  // Loads the page unless that was done already; showing the window does it too.
  void load();
  bool load_requested() const { return load_requested_; }

  const std::string& label() const { return config_.label; }
  const context::WindowConfig& config() const { return config_; }
  bool has_bridge() const { return has_bridge_; }
  WebKitWebView* view() const { return view_; }

  // Whether the view currently shows a page of the embedded front end.
  bool shows_own_page() const;

  void show();
  void hide();
  void focus();
  void center();
  void move(context::LogicalPosition position);
  void resize(context::LogicalSize size);
  void set_title(const std::string& title);
  void set_always_on_top(bool on);
  void set_resizable(bool on);
  // From an encoded image (PNG); the decoder's message when it cannot read it.
  base::Result<void, std::string> set_icon(std::span<const unsigned char> image);
  // A picture drawn natively under the page, stretched over the window,
  // until replaced or cleared (null): what a transparent window shows where
  // its page has not painted yet. The window keeps a reference.
  void set_underlay(cairo_surface_t* picture);
  // X11 has no theme per window: the choice is kept for the page to read.
  void set_theme(std::optional<std::string> theme) { theme_ = std::move(theme); }
  void start_dragging();
  bool visible() const;
  bool focused() const;
  bool always_on_top() const { return always_on_top_; }
  std::string title() const;
  // The theme set last, else "dark" or "light" as GTK prefers.
  std::string theme() const;
  context::LogicalSize inner_size() const;
  context::LogicalPosition outer_position() const;
  int scale_factor() const;
  unsigned long native_handle() const;

  // Hands an event to the page's subscribers when the window has the bridge
  // and its page listens to the event, or keeps it until the page does. The
  // window's own state notices ("window://...") are not kept: late, they
  // would tell the page of a state long gone.
  void deliver(std::string_view event, std::string_view payload_json);

 private:
  void send(std::string_view event, std::string_view payload_json);

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, Window* self);
  static void on_listen(WebKitUserContentManager*, WebKitJavascriptResult* message, Window* self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, Window* self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, Window* self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, Window* self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, Window* self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, Window* self);
  static gboolean on_map(GtkWidget*, GdkEvent*, Window* self);
  static void on_snapshot(GObject* view, GAsyncResult* result, gpointer self);
  // Shapes a transparent window on a screen without compositing, shortly
  // after the calls settle.
  void reshape_soon();
  // The window's bounding shape on the screen, in logical pixels; null
  // takes the shape away (the whole window shows).
  void set_shape(const cairo_region_t* shape);
  static gboolean on_draw(GtkWidget*, cairo_t* cr, Window* self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   Window* self);
  static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, Window* self);

  context::WindowConfig config_;
  Hooks& hooks_;
  bool has_bridge_;
  GtkWindow* window_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool always_on_top_;
  bool resizable_;
  // The physical inner size last reported to `resized`.
  int reported_width_ = -1;
  int reported_height_ = -1;
  std::optional<std::string> theme_;
  PendingEvents pending_;
  bool load_requested_ = false;
  // A transparent window on a screen without compositing.
  bool shaped_ = false;
  guint reshape_timer_ = 0;
  // Cancels the snapshot under way when the window goes.
  GCancellable* snapshots_ = nullptr;
  cairo_surface_t* underlay_ = nullptr;
};

// The address a window's `url` names: for App content the page protocol
// ("index.html" -> "mq://localhost/index.html", "/#/settings" ->
// "mq://localhost/#/settings"); External addresses as they are.
std::string window_address(const context::WindowConfig& config);

}  // namespace mq::shell

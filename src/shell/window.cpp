/*
 * Runs one GTK window around a WebKit view and passes messages between the page, the desktop and
 * the owner of the window. The constructor builds the view and the window without loading or
 * showing anything; start() follows once the owner is ready to answer the hooks. Script messages
 * and GTK signals reach static handlers that get the window as user data and pass most of them on
 * to the hooks. Events for the page go through deliver(), which either sends them as a script or
 * leaves them in the pending store until on_listen() asks for them. For a transparent window
 * without compositing, a timer, a page snapshot and set_shape() form a chain that cuts the window
 * to its painted pixels. The destructor breaks the timer, the snapshot and the signals before it
 * frees the objects they use.
 */
#include "shell/window.hpp"

#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <vector>

#include "base/log.hpp"
#include "records/json_writer.hpp"
#include "shell/protocols.hpp"

namespace mq::shell {
namespace {

constexpr const char* kTarget = "shell::window";
// The signal details in the constructor ("::mq" and "::mqListen") repeat these two names as
// literals. A name changed in one place only would leave its handler uncalled.
constexpr const char* kBridgeHandler = "mq";
constexpr const char* kListenHandler = "mqListen";
constexpr std::string_view kWindowEvents = "window://";
// Longer names are no event a page could listen to (see the event commands).
constexpr std::size_t kMaxEventName = 256;
// How far from each corner of a shaped window's painted box the page's clear
// pixels are cut away: more than any rounded corner the pages draw.
constexpr int kCornerCut = 32;
// Lets a burst of size changes settle before the page is photographed.
constexpr guint kReshapeDelayMs = 80;

int px(double logical) { return static_cast<int>(logical + 0.5); }

// Builds a script literal from a JSON string, quotes and escapes included, so that quotes or line
// breaks in the text cannot end the literal early.
std::string js_string(std::string_view text) {
  std::string out;
  records::JsonWriter(out).string(text);
  return out;
}

}  // namespace

// All leading slashes go before a single one is put back, so "index.html", "/index.html" and
// "//index.html" give the same address. An empty url gives the origin with a slash.
std::string window_address(const context::WindowConfig& config) {
  if (config.content == context::WindowContent::External) return config.url;
  std::string_view url = config.url;
  while (url.starts_with('/')) url.remove_prefix(1);
  return std::string(kPageOrigin) + "/" + std::string(url);
}

// The config is copied but the hooks are kept by reference, so the owner's Hooks object must
// outlive the window. Its call, close_requested and focus_changed are invoked without a test and
// must be set; resized, navigate and loaded may be empty.
Window::Window(const context::WindowConfig& config, WebKitWebContext* web_context, WebKitWebView* share_process_with,
               const std::string& bridge_script, bool automation, Hooks& hooks, Window* parent)
    : config_(config), hooks_(hooks), has_bridge_(!bridge_script.empty()), always_on_top_(config.always_on_top),
      resizable_(config.resizable), pending_(config.label) {
  content_ = webkit_user_content_manager_new();
  if (has_bridge_) {
    // Our pages only, top frame only: an outside page never sees the bridge.
    const char* own_pages[] = {"mq://localhost/*", nullptr};
    // Injection at document start puts the bridge in place before the page's own scripts run and
    // look for it.
    WebKitUserScript* script = webkit_user_script_new(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
    // Connected before the handler is registered, so that no message can arrive while nobody is
    // listening. The null world name in the registration means the default script world, the one
    // the page's scripts run in.
    g_signal_connect(content_, "script-message-with-reply-received::mq", G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, kBridgeHandler, nullptr);
    g_signal_connect(content_, "script-message-received::mqListen", G_CALLBACK(on_listen), this);
    webkit_user_content_manager_register_script_message_handler(content_, kListenHandler);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  // Pages drawn by the web process into shared memory, without accelerated
  // compositing: measured (bench/window_bench.sh) the first content comes
  // sooner, later shows settle faster and the web process holds far less
  // memory than with the GL renderer, which most of our users' machines and
  // every virtual display run in software anyway; our pages animate little.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // A related view shares its web process, context and automation with it.
  view_ = WEBKIT_WEB_VIEW(share_process_with
                              ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", share_process_with,
                                             "user-content-manager", content_, "settings", settings, nullptr)
                              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                             content_, "settings", settings, "is-controlled-by-automation",
                                             automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  // A new widget has a floating reference; sinking it gives this object a reference of its own, so
  // the view outlives its removal from the window until the destructor releases it.
  g_object_ref_sink(view_);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_terminated), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // GTK itself owns a toplevel from its creation, so this adds a second reference. It keeps
  // window_ a valid pointer until the destructor has both destroyed and released it.
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, config_.title.c_str());
  if (parent) gtk_window_set_transient_for(window_, parent->window_);
  gtk_window_set_default_size(window_, px(config_.size.width), px(config_.size.height));
  if (!config_.resizable) {
    // A window that cannot be resized takes its child's size.
    gtk_widget_set_size_request(GTK_WIDGET(view_), px(config_.size.width), px(config_.size.height));
    gtk_window_set_resizable(window_, FALSE);
  }
  // The hints ask the window manager to hold the user's resizing at this minimum; without a
  // min_size none is set.
  if (config_.min_size) {
    GdkGeometry geometry{};
    geometry.min_width = px(config_.min_size->width);
    geometry.min_height = px(config_.min_size->height);
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (config_.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (config_.position) gtk_window_move(window_, px(config_.position->x), px(config_.position->y));
  gtk_window_set_decorated(window_, config_.decorations);
  gtk_window_set_keep_above(window_, config_.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, config_.skip_taskbar);
  gtk_window_set_skip_pager_hint(window_, config_.skip_taskbar);
  gtk_window_set_focus_on_map(window_, config_.focus);
  if (config_.visible_on_all_workspaces) gtk_window_stick(window_);
  if (config_.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    // The view paints an opaque background by default, which would cover both the desktop behind
    // and the underlay. It is cleared in both cases below, with an RGBA visual or with a shape.
    webkit_web_view_set_background_color(view_, &clear);
    GdkScreen* screen = gtk_window_get_screen(window_);
    GdkVisual* rgba = gdk_screen_is_composited(screen) ? gdk_screen_get_rgba_visual(screen) : nullptr;
    if (rgba) {
      // A visual can only be chosen before the window is realized, which is why this is settled in
      // the constructor. App-paintable keeps GTK from filling the window with the theme's
      // background.
      gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
      gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    } else {
      shaped_ = true;
      snapshots_ = g_cancellable_new();
      // Connected for shaped windows only, so on_map() can count on snapshots_ being there.
      g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);
    }
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Only the child is shown here; the window itself stays hidden until show(), which then needs to
  // show nothing but the toplevel.
  gtk_widget_show(GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "draw", G_CALLBACK(on_draw), this);

}

// Loading comes first, so the page is already on its way when the window appears. Passing false
// holds the load back only for a window that starts hidden, since show() loads too.
void Window::start(bool load_page) {
  if (load_page) load();
  if (config_.visible) show();
}

void Window::load() {
  // The flag makes the load happen once per window: start(), show() and the owner may all call
  // this, and a later call does not throw away the state of a page already open.
  if (load_requested_) return;
  load_requested_ = true;
  webkit_web_view_load_uri(view_, window_address(config_).c_str());
}

// The order matters. The timer and the snapshot carry a raw pointer to this object, and destroying
// the widget emits signals, so all of these are cut off before anything is freed.
Window::~Window() {
  if (reshape_timer_) g_source_remove(reshape_timer_);
  if (snapshots_) {
    g_cancellable_cancel(snapshots_);
    g_object_unref(snapshots_);
  }
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  if (has_bridge_) {
    webkit_user_content_manager_unregister_script_message_handler(content_, kBridgeHandler);
    webkit_user_content_manager_unregister_script_message_handler(content_, kListenHandler);
  }
  // Dropping the reference alone would leave the window alive, because GTK holds its own on a
  // toplevel; destroy makes GTK let go. The view survives this through the reference taken in the
  // constructor.
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
  if (underlay_) cairo_surface_destroy(underlay_);
  g_object_unref(view_);
  g_object_unref(content_);
}

bool Window::shows_own_page() const {
  const char* uri = webkit_web_view_get_uri(view_);
  // The slash belongs to the test: without it, an address whose host merely begins with the same
  // letters would pass as ours. A view that has loaded nothing has no address and gives false.
  return uri && std::string_view(uri).starts_with(std::string(kPageOrigin) + "/");
}

void Window::show() {
  load();
  gtk_widget_show(GTK_WIDGET(window_));
}

void Window::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

// Presenting also shows a hidden window and restores a minimized one, besides asking for the
// focus.
void Window::focus() { gtk_window_present_with_time(window_, GDK_CURRENT_TIME); }

void Window::center() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor =
      native ? gdk_display_get_monitor_at_window(display, native) : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  // The work area leaves out panels and need not start at zero, hence the added origin. With an
  // area at y 40 of height 1040 and a window 600 high, the top lands at 40 + 220 = 260.
  gtk_window_move(window_, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

void Window::move(context::LogicalPosition position) { gtk_window_move(window_, px(position.x), px(position.y)); }

void Window::resize(context::LogicalSize size) {
  // A fixed window follows its child's size request, so the request has to change as well; the
  // window resize alone would have no effect on it.
  if (!resizable_) gtk_widget_set_size_request(GTK_WIDGET(view_), px(size.width), px(size.height));
  gtk_window_resize(window_, px(size.width), px(size.height));
}

void Window::set_title(const std::string& title) { gtk_window_set_title(window_, title.c_str()); }

void Window::set_resizable(bool on) {
  // Returning early keeps a repeated "off" from measuring the window and pinning its size anew.
  if (on == resizable_) return;
  resizable_ = on;
  if (on) {
    // A request of -1 removes the fixed size; left in place, it would stop the user from making
    // the window smaller than it was.
    gtk_widget_set_size_request(GTK_WIDGET(view_), -1, -1);
  } else {
    // A window that cannot be resized takes its child's size: keep the current one.
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
  }
  gtk_window_set_resizable(window_, on);
}

void Window::set_underlay(cairo_surface_t* picture) {
  // The new picture is referenced before the old one is released, so setting the same picture
  // again cannot free it in between.
  if (picture) cairo_surface_reference(picture);
  if (underlay_) cairo_surface_destroy(underlay_);
  underlay_ = picture;
  // A shaped window is cut to what its page painted; the picture under the
  // page covers the whole window, so while it is there the window keeps no
  // shape, and without it the page's shape is taken again.
  if (shaped_) {
    if (underlay_) {
      set_shape(nullptr);
    } else {
      reshape_soon();
    }
  }
  gtk_widget_queue_draw(GTK_WIDGET(window_));
}

// Runs before the children draw: the page is composed over the underlay.
gboolean Window::on_draw(GtkWidget* widget, cairo_t* cr, Window* self) {
  if (!self->underlay_) return FALSE;
  const int width = cairo_image_surface_get_width(self->underlay_);
  const int height = cairo_image_surface_get_height(self->underlay_);
  if (width <= 0 || height <= 0) return FALSE;
  cairo_save(cr);
  // Scales the picture to the window on each axis separately, so its proportions may change: 400 x
  // 300 in a window of 800 x 450 is drawn at 2 by 1.5. The zero check above protects these
  // divisions.
  cairo_scale(cr, static_cast<double>(gtk_widget_get_allocated_width(widget)) / width,
              static_cast<double>(gtk_widget_get_allocated_height(widget)) / height);
  cairo_set_source_surface(cr, self->underlay_, 0, 0);
  // SOURCE replaces what is there, alpha included, where the default operator would blend a
  // translucent picture with older content.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  // FALSE lets GTK go on to draw the child, the page, over the picture.
  return FALSE;
}

void Window::set_always_on_top(bool on) {
  // GTK 3 takes this only as a wish and offers no way to read it back, so the member keeps what
  // was asked for.
  always_on_top_ = on;
  gtk_window_set_keep_above(window_, on);
}

base::Result<void, std::string> Window::set_icon(std::span<const unsigned char> image) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, image.data(), image.size(), &error);
  // Closed in any case: a loader must be closed before it goes.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  GdkPixbuf* icon = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns the picture, and the window takes its own reference here, before the loader is
  // released below.
  if (icon) gtk_window_set_icon(window_, icon);
  // The message is copied before its error is freed. The fallback text covers data that raised no
  // error but produced no picture.
  std::string text = error ? error->message : "the image holds no picture";
  if (error) g_error_free(error);
  g_object_unref(loader);
  if (!icon) return base::unexpected(std::move(text));
  return {};
}

std::string Window::title() const {
  const char* title = gtk_window_get_title(window_);
  return title ? title : "";
}

std::string Window::theme() const {
  // A theme chosen through set_theme() wins; without one, the answer is read from GTK at each
  // call, so it follows a change of the desktop's setting.
  if (theme_) return *theme_;
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark ? "dark" : "light";
}

void Window::start_dragging() {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0, y = 0;
  // The window manager takes over the drag and needs the pointer's place on the screen, not within
  // the window. The 1 passed below is the primary mouse button.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
}

// This is GTK's visible flag: it is true after show() even while the window is minimized or
// covered.
bool Window::visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

bool Window::focused() const { return gtk_window_has_toplevel_focus(window_); }

// Logical pixels, unlike the size given to the resized hook; multiply by scale_factor() to compare
// the two.
context::LogicalSize Window::inner_size() const {
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  return {static_cast<double>(width), static_cast<double>(height)};
}

context::LogicalPosition Window::outer_position() const {
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return {static_cast<double>(x), static_cast<double>(y)};
}

int Window::scale_factor() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

unsigned long Window::native_handle() const {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  // Gives 0 until the window is realized, and on a display that is not X11, so a caller has to
  // treat 0 as no handle.
  return native && GDK_IS_X11_WINDOW(native) ? gdk_x11_window_get_xid(native) : 0;
}

void Window::deliver(std::string_view event, std::string_view payload_json) {
  if (!has_bridge_) return;
  if (!pending_.listened(event)) {
    if (!event.starts_with(kWindowEvents)) {
      pending_.keep(std::string(event), std::string(payload_json), PendingEvents::Clock::now());
    }
    return;
  }
  send(event, payload_json);
}

void Window::send(std::string_view event, std::string_view payload_json) {
  // Someone else's page in one of our windows gets nothing of ours.
  if (!shows_own_page()) return;
  // Both as string literals: a payload that is not valid JSON makes the
  // page's JSON.parse fail, it never runs as script.
  const std::string script =
      "window.__MQ_NATIVE__&&window.__MQ_NATIVE__.deliver(" + js_string(event) + "," + js_string(payload_json) + ")";
  // No callback is passed, so the result and any script error go unseen. The test at the start of
  // the script makes it do nothing in a document without the bridge.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

gboolean Window::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, Window* self) {
  self->hooks_.call(*self, value, reply);
  // TRUE tells WebKit that the message is taken and that the answer comes through the reply
  // object, which the hook received.
  return TRUE;
}

void Window::on_listen(WebKitUserContentManager*, WebKitJavascriptResult* message, Window* self) {
  // Only our own pages have the bridge script; anything else is ignored.
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  // The page is checked here as well as in send(), so that a foreign document cannot register
  // names or draw kept events out of the store.
  if (!jsc_value_is_string(value) || !self->shows_own_page()) return;
  char* text = jsc_value_to_string(value);
  const std::string name = text ? text : "";
  g_free(text);
  // A name of 256 bytes is still accepted, one of 257 is ignored, which bounds what a page can put
  // into the store with one message.
  if (name.empty() || name.size() > kMaxEventName) return;
  // Listening marks the name and hands back what was kept for it, so the backlog goes out here
  // while later events pass straight through deliver().
  for (const auto& event : self->pending_.listen(name, PendingEvents::Clock::now())) {
    self->send(event.name, event.payload_json);
  }
}

void Window::on_load_changed(WebKitWebView*, WebKitLoadEvent event, Window* self) {
  // The commit is the moment the new document replaces the old one, whose subscriptions end with
  // it. Clearing them later could wipe out names the new page has already sent.
  if (event == WEBKIT_LOAD_COMMITTED) self->pending_.new_document();
  if (event == WEBKIT_LOAD_FINISHED && self->hooks_.loaded) self->hooks_.loaded(*self);
}

gboolean Window::on_delete(GtkWidget*, GdkEvent*, Window* self) {
  self->hooks_.close_requested(*self);
  return TRUE;  // the shell decides, and destroys the window itself
}

gboolean Window::on_focus_in(GtkWidget*, GdkEvent*, Window* self) {
  self->hooks_.focus_changed(*self, true);
  // FALSE lets GTK's own focus handling run too; it keeps the state that focused() reads.
  return FALSE;
}

gboolean Window::on_focus_out(GtkWidget*, GdkEvent*, Window* self) {
  self->hooks_.focus_changed(*self, false);
  return FALSE;
}

gboolean Window::on_configure(GtkWidget*, GdkEventConfigure*, Window* self) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(self->window_));
  // The event's size is the frame's; the inner size is GTK's own.
  int width = 0, height = 0;
  gtk_window_get_size(self->window_, &width, &height);
  width *= scale;
  height *= scale;
  // Moving a window also raises this event, so only a changed size is reported. At scale 2, an
  // inner size of 400 x 300 is compared and reported as 800 x 600. The stored size starts at -1,
  // so the first event is reported.
  if (width != self->reported_width_ || height != self->reported_height_) {
    self->reported_width_ = width;
    self->reported_height_ = height;
    if (self->hooks_.resized) self->hooks_.resized(*self, width, height, scale);
    if (self->shaped_) self->reshape_soon();
  }
  return FALSE;
}

gboolean Window::on_map(GtkWidget*, GdkEvent*, Window* self) {
  // A fresh snapshot is needed at each mapping, since the page may have painted something else
  // while the window was hidden.
  self->reshape_soon();
  return FALSE;
}

void Window::reshape_soon() {
  // Each call starts the wait again: with calls at 0 and 50 ms, a single snapshot is taken at
  // about 130 ms.
  if (reshape_timer_) g_source_remove(reshape_timer_);
  reshape_timer_ = g_timeout_add(
      kReshapeDelayMs,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<Window*>(data);
        // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first; otherwise the
        // next call or the destructor would remove a source that no longer exists.
        self->reshape_timer_ = 0;
        webkit_web_view_get_snapshot(self->view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                     WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, self->snapshots_, &on_snapshot,
                                     self);
        return G_SOURCE_REMOVE;
      },
      this);
}

void Window::set_shape(const cairo_region_t* shape) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  // An unrealized window has nothing to shape yet; the map event asks for the shape again once it
  // is on the screen.
  if (!native || !GDK_IS_X11_WINDOW(native)) return;
  // Straight to X: GTK 3's own shape call left a toplevel unshaped on X11.
  if (!shape) {
    // An empty mask (None) with ShapeSet restores the plain rectangular window.
    XShapeCombineMask(GDK_WINDOW_XDISPLAY(native), gdk_x11_window_get_xid(native), ShapeBounding, 0, 0, None,
                      ShapeSet);
    return;
  }
  // X counts device pixels while the region is in logical ones: at scale 2, a rectangle at (0, 32)
  // of 300 x 136 becomes (0, 64) of 600 x 272.
  const int scale = gdk_window_get_scale_factor(native);
  std::vector<XRectangle> rectangles;
  for (int i = 0; i < cairo_region_num_rectangles(shape); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(shape, i, &r);
    rectangles.push_back({static_cast<short>(r.x * scale), static_cast<short>(r.y * scale),
                          static_cast<unsigned short>(r.width * scale), static_cast<unsigned short>(r.height * scale)});
  }
  // YXBanded promises X that the rectangles are sorted in bands from top to bottom, as cairo
  // regions list them. Changing their order in the loop would break that promise.
  XShapeCombineRectangles(GDK_WINDOW_XDISPLAY(native), gdk_x11_window_get_xid(native), ShapeBounding, 0, 0,
                          rectangles.data(), static_cast<int>(rectangles.size()), ShapeSet, YXBanded);
}

void Window::on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  cairo_surface_t* picture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // Nothing on this path touches the window behind the data pointer: after a cancel from the
  // destructor that object is gone. It is used only once a picture has arrived.
  if (!picture) {
    // Cancelled: the window has gone. Otherwise it keeps its shape.
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      MQ_DEBUG(kTarget, "[Window] No snapshot for the window's shape: {}", error ? error->message : "no picture");
    }
    if (error) g_error_free(error);
    return;
  }
  auto* self = static_cast<Window*>(data);
  // An underlay may have been set while the snapshot was under way; cutting the window now would
  // cut that picture as well.
  if (self->underlay_) {
    cairo_surface_destroy(picture);
    return;
  }
  // The pixels the page painted more than half opaque; a page that has
  // painted nothing yet leaves the window as it is.
  cairo_region_t* painted = gdk_cairo_region_create_from_surface(picture);
  cairo_surface_destroy(picture);
  // An empty region must not reach set_shape(), because a shape without rectangles would make the
  // whole window vanish.
  if (!cairo_region_is_empty(painted)) {
    cairo_rectangle_int_t box;
    cairo_region_get_extents(painted, &box);
    cairo_region_t* shape = cairo_region_create_rectangle(&box);
    // Half the box is the limit, so that the four corners never overlap: a box of 300 x 200 gets
    // corners of 32, one of 20 x 40 gets corners of 10.
    const int cut = std::min({kCornerCut, box.width / 2, box.height / 2});
    // Starting from the full box, each corner square is taken out and only its painted pixels are
    // put back. Clear pixels elsewhere stay inside the shape, so gaps in the page make no holes.
    // For a 300 x 200 box at the origin, the squares start at (0, 0), (268, 0), (0, 168) and (268,
    // 168).
    for (const auto& [x, y] : {std::pair{box.x, box.y}, std::pair{box.x + box.width - cut, box.y},
                              std::pair{box.x, box.y + box.height - cut},
                              std::pair{box.x + box.width - cut, box.y + box.height - cut}}) {
      const cairo_rectangle_int_t corner{x, y, cut, cut};
      cairo_region_subtract_rectangle(shape, &corner);
      cairo_region_t* kept = cairo_region_copy(painted);
      cairo_region_intersect_rectangle(kept, &corner);
      cairo_region_union(shape, kept);
      cairo_region_destroy(kept);
    }
    self->set_shape(shape);
    cairo_region_destroy(shape);
  }
  cairo_region_destroy(painted);
}

gboolean Window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  Window* self) {
  // Responses and new windows are left to WebKit.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !self->hooks_.navigate) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A request without an address is put to the hook as an empty string, so the hook must be ready
  // for one.
  if (self->hooks_.navigate(*self, uri ? uri : "")) return FALSE;
  webkit_policy_decision_ignore(decision);
  // TRUE says the decision has been made; with FALSE, WebKit would go on to apply its default.
  return TRUE;
}

// Only the log learns of this. The window and load_requested_ stay as they are, so a later show()
// does not load the page again.
void Window::on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, Window* self) {
  MQ_ERROR(kTarget, "[Window] The page of {} ended ({})", self->label(),
           reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
}

}  // namespace mq::shell

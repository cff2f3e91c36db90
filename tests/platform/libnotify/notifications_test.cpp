// Notifications through a session bus of the test's own, to a notification
// server of the test's own that records what it is sent.
#include "platform/libnotify/notifications.hpp"

#include "support/session_bus.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mq::platform::libnotify {
namespace {

constexpr const char* kInterface = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

// The notification service on a thread of its own, recording each Notify.
class RecordingServer {
 public:
  struct Shown {
    std::string app, summary, body;
    friend bool operator==(const Shown&, const Shown&) = default;
  };

  explicit RecordingServer(const std::string& address) {
    thread_ = std::thread([this, address] { run(address); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return state_ != State::Starting; });
    if (state_ != State::Running) throw std::runtime_error("the notification server did not start");
  }
  ~RecordingServer() {
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
  }

  // Takes what was shown so far.
  std::vector<Shown> take_shown() {
    std::lock_guard lock(mutex_);
    return std::exchange(shown_, {});
  }

  void announce_body_markup(bool on) { body_markup_ = on; }

 private:
  enum class State { Starting, Running, Failed };

  void run(const std::string& address) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {&RecordingServer::on_call, nullptr, nullptr, {}};
    bool ok = connection != nullptr && node != nullptr &&
              g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", node->interfaces[0],
                                                &vtable, this, nullptr, nullptr) != 0;
    if (ok) {
      GVariant* reply = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      ok = reply != nullptr;
      if (reply != nullptr) g_variant_unref(reply);
    }
    {
      std::lock_guard lock(mutex_);
      state_ = ok ? State::Running : State::Failed;
    }
    ready_.notify_all();
    if (ok) g_main_loop_run(loop_);
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (connection != nullptr) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_main_context_pop_thread_default(context_);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_pointer) {
    auto* self = static_cast<RecordingServer*>(self_pointer);
    const std::string_view name = method;
    if (name == "GetCapabilities") {
      GVariantBuilder caps;
      g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
      g_variant_builder_add(&caps, "s", "body");
      if (self->body_markup_) g_variant_builder_add(&caps, "s", "body-markup");
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "recorder", "test", "1", "1.2"));
    } else if (name == "Notify") {
      const gchar *app = nullptr, *summary = nullptr, *body = nullptr;
      g_variant_get_child(parameters, 0, "&s", &app);
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      std::lock_guard lock(self->mutex_);
      self->shown_.push_back({app, summary, body});
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(u)", static_cast<guint32>(self->shown_.size())));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  std::atomic<bool> body_markup_{false};
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_;
  State state_ = State::Starting;
  std::vector<Shown> shown_;
};

// One bus and one server for the binary: libnotify keeps its connection to
// the service once made.
RecordingServer& server() {
  static mq::testing::SessionBus bus;
  static RecordingServer server(bus.address());
  return server;
}

TEST(LibnotifyNotificationsTest, TitleAndBodyWithItsLineBreak) {
  server().announce_body_markup(false);
  LibnotifyNotifications notifications("MirabelQuill");
  const auto shown = notifications.show("MirabelQuill", "Logs exported to a.zip\nPlease send <this> & that");
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(server().take_shown(),
            (std::vector<RecordingServer::Shown>{
                {"MirabelQuill", "MirabelQuill", "Logs exported to a.zip\nPlease send <this> & that"}}));
}

TEST(LibnotifyNotificationsTest, BodyEscapedForAServerThatReadsMarkup) {
  server().announce_body_markup(true);
  LibnotifyNotifications notifications("MirabelQuill");
  const auto shown = notifications.show("MirabelQuill", "a <b> & c\nd");
  ASSERT_TRUE(shown) << shown.error();
  const auto recorded = server().take_shown();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].body, "a &lt;b&gt; &amp; c\nd");
}

}  // namespace
}  // namespace mq::platform::libnotify

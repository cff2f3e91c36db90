// plugin:opener|...: addresses go to the user's browser or mail program and
// files are shown in the file manager, through xdg-open and the file
// manager's D-Bus interface. Addresses must match the opener's scope
// (mail, phone, http and https); nothing passes through a shell.
#include <gio/gio.h>

#include <filesystem>

#include "base/log.hpp"
#include "shell/services/call_args.hpp"

namespace mq::shell {
namespace {

constexpr const char* kTarget = "shell::opener";

bool spawn_xdg_open(const std::string& target, std::string& error) {
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(target.c_str()), nullptr};
  GError* failure = nullptr;
  const gboolean ok = g_spawn_async(
      nullptr, argv, nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
      nullptr, nullptr, &failure);
  if (!ok) {
    error = failure->message;
    g_error_free(failure);
  }
  return ok;
}

void open_folder(const std::string& folder) {
  std::string error;
  if (!spawn_xdg_open(folder, error)) MQ_WARN(kTarget, "[Opener] Cannot open {}: {}", folder, error);
}

// Asks the file manager to show the file selected; when none answers on the
// session bus, opens the file's folder instead.
void reveal(const std::filesystem::path& file) {
  struct Job {
    std::string uri;
    std::string folder;
  };
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  if (!uri) return;
  auto* job = new Job{uri, file.parent_path().string()};
  g_free(uri);
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* job = static_cast<Job*>(data);
        GDBusConnection* bus = g_bus_get_finish(result, nullptr);
        if (!bus) {
          open_folder(job->folder);
          delete job;
          return;
        }
        const gchar* uris[] = {job->uri.c_str(), nullptr};
        g_dbus_connection_call(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              auto* job = static_cast<Job*>(data);
              if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) {
                g_variant_unref(reply);
              } else {
                open_folder(job->folder);
              }
              delete job;
            },
            job);
        g_object_unref(bus);
      },
      job);
}

}  // namespace

void add_opener_commands(ShellCommands& commands) {
  commands["plugin:opener|open_url"] = [](ShellCall& call, Responder& responder) {
    const auto url = read_arg<std::string>(call, responder, "url");
    if (!url) return;
    bool allowed = false;
    for (const auto* scope : call.allowance.scopes) allowed = allowed || context::url_in_scope(*url, *scope);
    if (!allowed) {
      responder.reject("forbidden address: " + *url);
      return;
    }
    std::string error;
    if (!spawn_xdg_open(*url, error)) {
      responder.reject("cannot open " + *url + ": " + error);
      return;
    }
    responder.resolve("null");
  };
  commands["plugin:opener|reveal_item_in_dir"] = [](ShellCall& call, Responder& responder) {
    const auto path = read_arg<std::string>(call, responder, "path");
    if (!path) return;
    const std::filesystem::path file(*path);
    if (!file.is_absolute()) {
      responder.reject("not an absolute path: " + *path);
      return;
    }
    reveal(file);
    responder.resolve("null");
  };
}

}  // namespace mq::shell

// plugin:opener|...: addresses go to the user's browser or mail program and
// files are shown in the file manager, through xdg-open and the file
// manager's D-Bus interface. Addresses must match the opener's scope
// (mail, phone, http and https); nothing passes through a shell.
#include <gio/gio.h>

#include <filesystem>
#include <set>
#include <vector>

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

// Files to show in the file manager.
struct RevealJob {
  std::vector<std::string> uris;
  std::set<std::string> folders;
};

// No file manager answered: open the files' folders instead.
void open_folders(RevealJob* job) {
  for (const auto& folder : job->folders) open_folder(folder);
  delete job;
}

// Asks the file manager to show the files selected; when none answers on the
// session bus, opens their folders instead.
void reveal(const std::vector<std::filesystem::path>& files) {
  using Job = RevealJob;
  auto* job = new Job;
  for (const auto& file : files) {
    if (gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr)) {
      job->uris.emplace_back(uri);
      job->folders.insert(file.parent_path().string());
      g_free(uri);
    }
  }
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* job = static_cast<Job*>(data);
        GDBusConnection* bus = g_bus_get_finish(result, nullptr);
        if (!bus) return open_folders(job);
        std::vector<const gchar*> uris;
        for (const auto& uri : job->uris) uris.push_back(uri.c_str());
        uris.push_back(nullptr);
        g_dbus_connection_call(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris.data(), ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              auto* job = static_cast<Job*>(data);
              GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
              if (!reply) return open_folders(job);
              g_variant_unref(reply);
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
    const auto paths = read_arg<std::vector<std::string>>(call, responder, "paths");
    if (!paths) return;
    std::vector<std::filesystem::path> files;
    for (const auto& path : *paths) {
      if (!std::filesystem::path(path).is_absolute()) return responder.reject("not an absolute path: " + path);
      files.emplace_back(path);
    }
    reveal(files);
    responder.resolve("null");
  };
}

}  // namespace mq::shell

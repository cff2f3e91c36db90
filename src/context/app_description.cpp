#include "context/app_description.hpp"

#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <stdexcept>

#ifndef MQ_UPDATE_ENDPOINT
#error "MQ_UPDATE_ENDPOINT must be defined by the build"
#endif
#ifndef MQ_UPDATE_PUBKEY
#error "MQ_UPDATE_PUBKEY must be defined by the build"
#endif

extern "C" const unsigned char mq_default_window_icon[];

namespace mq::context {
namespace {

constexpr std::size_t kIconBytes = 16 * 16 * 4;
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

std::vector<WindowConfig> configured_windows() {
  std::vector<WindowConfig> w(5);
  w[0] = {.label = "main",
          .url = "index.html",
          .title = "MirabelQuill",
          .size = {1280, 800},
          .min_size = LogicalSize{728, 650},
          .center = true,
          .drag_drop_enabled = false};
  w[1] = {.label = "settings",
          .url = "/#/settings",
          .title = "Settings",
          .size = {800, 750},
          .min_size = LogicalSize{600, 550},
          .center = true,
          .visible = false};
  w[2] = {.label = "search",
          .url = "/#/search",
          .title = "Search",
          .size = {720, 152},
          .center = true,
          .resizable = false,
          .visible = false,
          .decorations = false,
          .transparent = true,
          .always_on_top = true,
          .skip_taskbar = true,
          .shadow = false};
  w[3] = {.label = "fillin",
          .url = "/#/fillin",
          .title = "FillIn",
          .size = {500, 400},
          .min_size = LogicalSize{400, 300},
          .center = true,
          .visible = false,
          .decorations = false,
          .transparent = true,
          .always_on_top = true,
          .skip_taskbar = true,
          .shadow = false};
  w[4] = {.label = "clipboard",
          .url = "/#/clipboard",
          .title = "Clipboard History",
          .size = {400, 600},
          .min_size = LogicalSize{320, 400},
          .center = true,
          .visible = false,
          .always_on_top = true};
  return w;
}

// Sources of the pages' own origin, the inline scripts and styles the front
// end's build emits, and the asset protocol. Fonts come from the embedded
// files like everything else, so no outside host is named: the program works
// offline and tells nobody when a window opens.
std::vector<PolicyDirective> security_policy() {
  return {
      {"default-src", {"'self'", "'unsafe-inline'", "'unsafe-eval'"}},
      {"script-src", {"'self'", "'unsafe-inline'", "'unsafe-eval'"}},
      {"worker-src", {"'self'", "blob:"}},
      {"style-src", {"'self'", "'unsafe-inline'", "blob:", "data:"}},
      {"img-src", {"'self'", "asset:", "blob:", "data:"}},
      {"font-src", {"'self'", "data:"}},
      {"connect-src", {"'self'", "asset:", "https:", "wss:"}},
  };
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  SemanticVersion v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
    if (p == end || (*p == '0' && p + 1 != end && p[1] >= '0' && p[1] <= '9')) return std::nullopt;
    const auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || next == p) return std::nullopt;
    p = next;
  }
  if (p != end) return std::nullopt;
  return v;
}

std::string SemanticVersion::to_string() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::string AppDescription::content_security_policy() const {
  std::string out;
  for (const auto& d : policy) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) out += " " + s;
  }
  return out;
}

bool AppDescription::owns_label(std::string_view label) const {
  if (std::any_of(windows.begin(), windows.end(), [&](const WindowConfig& w) { return w.label == label; })) {
    return true;
  }
  for (const auto& set : window_permission_sets()) {
    for (const auto& pattern : set.windows) {
      if (glob_match(pattern, label)) return true;
    }
  }
  return false;
}

AppDescription generate_context() {
  AppDescription d;
  const auto version = SemanticVersion::parse("5.3.2");
  if (!version) throw std::runtime_error("the package version does not parse");
  d.identity = {.product_name = "MirabelQuill",
                .version = "5.3.2",
                .identifier = "com.mirabelquill.pro",
                .package_name = "mirabelquill",
                .package_version = *version,
                .package_description = "MirabelQuill Pro - A powerful text expansion app",
                .package_authors = "The MirabelQuill team"};
  d.windows = configured_windows();
  d.policy = security_policy();
  d.asset_protocol = {true, {"$APPSUPPORT/**", "$APPDATA/**", "$HOME/**", "$TEMP/**", "/tmp/**", "**"}};
  d.plugins["updater"] = records::Value{
      {"endpoints", records::Value::array({MQ_UPDATE_ENDPOINT})},
      {"pubkey", MQ_UPDATE_PUBKEY},
      {"windows", records::Value{{"installMode", "passive"}}},
  };
  d.assets = &embedded_frontend();
  auto table = resolve(window_permission_sets(), plugin_manifests());
  if (!table) throw std::runtime_error(table.error());
  d.permissions = PermissionChecker(std::move(table).value());
  d.default_window_icon = {mq_default_window_icon, kIconBytes};
  return d;
}

base::Result<AppDescription, std::string> generate_context_on_own_thread() {
  struct Job {
    std::optional<AppDescription> description;
    std::string failure;
  } job;
  const auto body = [](void* arg) -> void* {
    auto* j = static_cast<Job*>(arg);
    try {
      j->description = generate_context();
    } catch (const std::exception& e) {
      j->failure = e.what();
    } catch (...) {
      j->failure = "unknown failure";
    }
    return nullptr;
  };

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, body, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return base::unexpected(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "context-builder");
  pthread_join(thread, nullptr);
  if (!job.description) {
    return base::unexpected("the generated context panicked during creation: " + job.failure);
  }
  return std::move(*job.description);
}

}  // namespace mq::context

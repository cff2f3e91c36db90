#include "support/program.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace mq::testing {

namespace fs = std::filesystem;
using records::Value;

namespace {

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether a process has ended (a zombie waiting for its parent counts).
bool ended(pid_t process) {
  if (::kill(process, 0) != 0) return true;
  const std::string stat = read_file("/proc/" + std::to_string(process) + "/stat");
  const auto state = stat.rfind(") ");
  return state == std::string::npos || stat.compare(state + 2, 1, "Z") == 0;
}

// Ends one process by its id: SIGTERM, and SIGKILL when that is not enough.
void end(pid_t process) {
  for (const int signal : {SIGTERM, SIGKILL}) {
    if (ended(process)) return;
    ::kill(process, signal);
    X11Display::wait_until([&] { return ended(process); }, std::chrono::seconds(10));
  }
}

}  // namespace

Program::Program(Options options) {
  if (options.binary.empty()) throw std::invalid_argument("Program: no binary given");
  home_ = fs::temp_directory_path() / (options.name + "-" + std::to_string(::getpid()));
  keep_home_ = options.keep_home;
  if (!keep_home_) fs::remove_all(home_);
  fs::create_directories(home_);
  ::setenv("HOME", home_.c_str(), 1);
  for (const char* v : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"}) ::unsetenv(v);
  ::setenv("XDG_CACHE_HOME", (home_ / ".cache").c_str(), 1);
  // No accessibility bus: GTK's bridge would keep allocations LeakSanitizer
  // cannot trace, and nothing here needs it.
  ::setenv("NO_AT_BRIDGE", "1", 1);
  // Sanitizer reports of the program go to its home, where a test can read
  // them, instead of mixing into the driver's output.
  const char* asan = std::getenv("ASAN_OPTIONS");
  ::setenv("ASAN_OPTIONS", ((asan ? std::string(asan) + ":" : "") + "log_path=" + (home_ / "asan").string()).c_str(),
           1);
  // The tray and the notifications talk to a session bus of the test's own.
  // Settings stay in memory: dconf would connect this process to that bus,
  // and GDBus ends a process whose session bus goes away.
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  for (const auto& [name, value] : options.env) ::setenv(name.c_str(), value.c_str(), 1);
  if (options.prepare) options.prepare(home_);

  bus_ = std::make_unique<SessionBus>();
  display_ = std::make_unique<X11Display>(
      X11Display::Options{.window_manager = true, .width = options.width, .height = options.height});
  const auto started = std::chrono::steady_clock::now();
  driver_ = std::make_unique<WebDriver>(WebDriver::Options{.binary = options.binary, .args = options.args});
  const bool loaded = X11Display::wait_until(
      [&] {
        find_windows();
        for (const auto& label : options.windows) {
          if (!handles_.contains(label)) return false;
        }
        return true;
      },
      options.start_limit);
  if (!loaded) throw std::runtime_error("Program: the windows' pages did not load\n" + log());
  start_time_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
}

Program::~Program() {
  // The driver's end of the session closes the windows, which this program
  // only hides: the program itself is ended here, by its id, while its
  // display is still there.
  const pid_t program = pid();
  driver_.reset();
  if (program > 0) end(program);
  display_.reset();
  bus_.reset();
  if (keep_home_) return;
  // The web views' helper processes may still be writing their caches.
  std::error_code ignored;
  fs::remove_all(home_, ignored);
}

fs::path Program::logs() const { return home_ / ".local/state/com.mirabelquill.pro/logs"; }
fs::path Program::data() const { return home_ / ".local/share/com.mirabelquill"; }
fs::path Program::store() const { return data() / "db"; }
std::string Program::log() const { return read_file(logs() / "mirabelquill.log"); }

void Program::find_windows() {
  for (const auto& handle : driver_->window_handles()) {
    try {
      driver_->switch_to_window(handle);
      const Value label = driver_->execute(
          "return document.readyState === 'complete' && window.__MQ_NATIVE__ ? window.__MQ_NATIVE__.label : null");
      if (label.is_string()) handles_[label.get<std::string>()] = handle;
    } catch (const std::runtime_error&) {
      // A window closing while we look: it has no page to reach.
    }
  }
}

void Program::in_window(const std::string& label) {
  const auto it = handles_.find(label);
  if (it == handles_.end()) throw std::runtime_error("Program: no window " + label);
  driver_->switch_to_window(it->second);
}

bool Program::wait_for_window(const std::string& label, std::chrono::milliseconds limit) {
  return X11Display::wait_until(
      [&] {
        handles_.erase(label);
        find_windows();
        return handles_.contains(label);
      },
      limit);
}

Value Program::call(const std::string& command, Value args) {
  return driver_->execute(
      "return window.__MQ_NATIVE__.invoke(arguments[0], arguments[1])"
      ".then(v => ({ok: true, value: v === undefined ? null : v}), e => ({ok: false, error: e}))",
      Value::array({command, std::move(args)}));
}

Value Program::ok(Value value) { return Value{{"ok", true}, {"value", std::move(value)}}; }
Value Program::refused(std::string error) { return Value{{"ok", false}, {"error", std::move(error)}}; }

std::string Program::screenshot(const std::string& dir, const std::string& name) {
  const fs::path shot = fs::path(dir) / (name + ".png");
  std::ofstream(shot, std::ios::binary) << driver_->screenshot_png();
  return shot.string();
}

std::size_t Program::colour_count(const std::string& png) {
  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(png.c_str(), &error);
  if (!image) {
    g_clear_error(&error);
    return 0;
  }
  std::set<std::uint32_t> colours;
  const guchar* pixels = gdk_pixbuf_get_pixels(image);
  for (int y = 0; y < gdk_pixbuf_get_height(image); y += 5) {
    for (int x = 0; x < gdk_pixbuf_get_width(image); x += 5) {
      const guchar* p = pixels + y * gdk_pixbuf_get_rowstride(image) + x * gdk_pixbuf_get_n_channels(image);
      colours.insert(static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
    }
  }
  g_object_unref(image);
  return colours.size();
}

pid_t Program::pid() const {
  // The process of our binary whose environment names our home: the
  // program the driver started, not another test's.
  const std::string marker = "HOME=" + home_.string() + '\0';
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
    if (ec || exe.filename() != "mirabelquill") continue;
    if (read_file(entry.path() / "environ").find(marker) == std::string::npos) continue;
    return std::stoi(name);
  }
  return -1;
}

}  // namespace mq::testing

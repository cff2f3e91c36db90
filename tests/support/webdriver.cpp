/*
 * Drives a browser over the W3C WebDriver protocol and takes pictures of it through the X server.
 * The constructor spawns the driver process, polls its status until it is ready and opens a
 * session, whose id then goes into the path of later commands. These build a JSON body and pass
 * through `session_request` to `request`, which does the HTTP exchange, unwraps the reply and
 * turns failures into exceptions. A screenshot asks the driver for the window's rectangle and gets
 * the pixels from command-line X tools. The destructor ends the session before it signals the
 * driver, which must still be running to close the browser.
 */
#include "support/webdriver.hpp"

#include <arpa/inet.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>

#include "records/json_writer.hpp"
#include "records/kit.hpp"
#include "support/x11_display.hpp"

extern char** environ;

namespace mq::testing {
namespace {

using records::Value;

std::runtime_error failure(const std::string& what) { return std::runtime_error("WebDriver: " + what); }

// The port stays zero in the zeroed address, which makes the kernel choose a free one at bind;
// getsockname then reads the choice back. The socket is closed before returning because the driver
// has to bind that port itself.
int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    throw failure("no free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

std::string text_of(const Value& v) {
  std::string out;
  records::JsonWriter(out).value(v);
  return out;
}

}  // namespace

WebDriver::WebDriver(const Options& options) {
  const int port = free_loopback_port();
  const std::string port_arg = "--port=" + std::to_string(port);
  const char* argv[] = {"WebKitWebDriver", port_arg.c_str(), "--host=local", nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group 0 makes the child the leader of a new group named after its own pid, so `kill(-driver_,
  // ...)` reaches the driver and the children left in its group but not this test process.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  const int rc = posix_spawnp(&driver_, argv[0], nullptr, &attr, const_cast<char**>(argv), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw failure("cannot start WebKitWebDriver");
  base_ = "http://127.0.0.1:" + std::to_string(port);
  http_ = soup_session_new();
  // In seconds. It lies above the 30 s a script may run by default, so that a slow script ends
  // with the driver's own error and not with an HTTP timeout; a script limit set above 120 s would
  // reverse that.
  soup_session_set_timeout(http_, 120);

  try {
    // Until the driver listens on its port the connection is refused and `request` throws, which
    // here means "not yet". The wait is limited to the default 10 s of `wait_until`.
    const bool ready = X11Display::wait_until([&] {
      try {
        return request("GET", "/status").value("ready", false);
      } catch (const std::runtime_error&) {
        return false;
      }
    });
    if (!ready) throw failure("the driver did not start");
    Value browser{{"binary", options.binary}, {"args", options.args}};
    Value capabilities{{"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", browser}}}}}};
    session_ = request("POST", "/session", &capabilities).at("sessionId").get<std::string>();
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the process and the
    // HTTP session are released here. SIGKILL cannot be ignored, which keeps the blocking waitpid
    // from hanging.
    kill(-driver_, SIGKILL);
    waitpid(driver_, nullptr, 0);
    g_object_unref(http_);
    throw;
  }
}

WebDriver::~WebDriver() {
  try {
    end_session();
  } catch (const std::runtime_error&) {
    // The browser may have ended already.
  }
  kill(-driver_, SIGTERM);
  // Collects the exit status, so that no zombie stays behind in a long test run.
  waitpid(driver_, nullptr, 0);
  g_object_unref(http_);
}

// Sends one command and returns the `value` member that wraps each WebDriver result: a reply of
// {"value": {"ready": true}} comes back as {"ready": true}. A null `body` sends none.
Value WebDriver::request(const char* method, const std::string& path, const Value* body) {
  SoupMessage* message = soup_message_new(method, (base_ + path).c_str());
  if (!message) throw failure("bad address " + path);
  if (body) {
    const std::string text = text_of(*body);
    // g_bytes_new copies the text, which ends with this block, and the message takes its own
    // reference to the bytes, so ours can be dropped at once.
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    soup_message_set_request_body_from_bytes(message, "application/json", bytes);
    g_bytes_unref(bytes);
  }
  GError* error = nullptr;
  GBytes* reply = soup_session_send_and_read(http_, message, nullptr, &error);
  // The status belongs to the message and has to be read before the message is released.
  const guint status = soup_message_get_status(message);
  g_object_unref(message);
  if (!reply) {
    const std::string why = error->message;
    g_error_free(error);
    throw failure(std::string(method) + " " + path + ": " + why);
  }
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(reply, &size));
  // The view points into `reply`, so parsing comes before the unref.
  auto parsed = records::read_json<Value>(std::string_view(data, size));
  g_bytes_unref(reply);
  // This check precedes the one on the status: an error page that is not JSON is reported as
  // unreadable, without its status code.
  if (!parsed || !parsed->is_object() || !parsed->contains("value")) throw failure(path + ": unreadable reply");
  Value value = std::move((*parsed)["value"]);
  // A failed command carries its reason in `value`: a 404 with the error "no such element" becomes
  // "WebDriver: /session/ID/element: 404 no such element: ..." for the caller.
  if (status < 200 || status >= 300) {
    const std::string kind = value.is_object() ? value.value("error", "") : "";
    const std::string why = value.is_object() ? value.value("message", "") : "";
    throw failure(path + ": " + std::to_string(status) + " " + kind + ": " + why);
  }
  return value;
}

// Needs an open session, since `end_session` empties the id. With the id "abc", "/url" becomes
// "/session/abc/url".
Value WebDriver::session_request(const char* method, const std::string& path, const Value* body) {
  return request(method, "/session/" + session_ + path, body);
}

Value WebDriver::execute(const std::string& script, Value args) {
  // The protocol takes `args` as a JSON array; the script reads its elements as `arguments[0]` and
  // so on.
  const Value body{{"script", script}, {"args", std::move(args)}};
  return session_request("POST", "/execute/sync", &body);
}

void WebDriver::set_script_timeout(std::chrono::milliseconds limit) {
  const Value body{{"script", limit.count()}};
  session_request("POST", "/timeouts", &body);
}

std::vector<std::string> WebDriver::window_handles() {
  return session_request("GET", "/window/handles").get<std::vector<std::string>>();
}

void WebDriver::switch_to_window(const std::string& handle) {
  const Value body{{"handle", handle}};
  session_request("POST", "/window", &body);
}

void WebDriver::navigate(const std::string& url) {
  const Value body{{"url", url}};
  session_request("POST", "/url", &body);
}

std::string WebDriver::find_element(const std::string& selector, const std::string& strategy) {
  const Value body{{"using", strategy}, {"value", selector}};
  // A selector without a match is answered with an error status, so `request` has already thrown
  // by the time the reference would be read.
  const Value found = session_request("POST", "/element", &body);
  // The W3C name of an element reference's one member.
  return found.at("element-6066-11e4-a52e-4f735466cecf").get<std::string>();
}

void WebDriver::click(const std::string& element) {
  // A WebDriver POST needs a JSON object as its body even when the command has no parameters; a
  // null body would send nothing.
  const Value body = Value::object();
  session_request("POST", "/element/" + element + "/click", &body);
}

namespace {

// What a command wrote on its standard output; empty when it failed.
std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  // Reads to the end of the output before pclose, so the command is not cut off while it writes.
  // Appending by count keeps the zero bytes of a PNG.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  return ::pclose(pipe) == 0 ? out : std::string();
}

}  // namespace

std::string WebDriver::screenshot_png() {
  // WebKit's own screenshot waits for a frame that a page drawn without
  // accelerated compositing may never send, so the picture comes from the X
  // server: the screen where the shown window lies whose place and size are
  // nearest the current window's, as a user sees it.
  const Value rect = session_request("GET", "/window/rect");
  const auto at = [&](const char* key) { return static_cast<long long>(rect.at(key).get<double>()); };
  std::string best;
  // -1 says that no window has been measured yet; 0 is a real distance, that of an exact match.
  long long best_distance = -1;
  // xdotool's search dies when a window goes away during its walk: again.
  std::string found;
  for (int attempt = 0; attempt < 5 && found.empty(); ++attempt) {
    found = output_of("xdotool search --onlyvisible --name '' 2>/dev/null");
  }
  std::istringstream ids(found);
  for (std::string id; std::getline(ids, id);) {
    std::map<std::string, long long> geometry;
    std::istringstream lines(output_of("xdotool getwindowgeometry --shell " + id + " 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) geometry[line.substr(0, eq)] = std::atoll(line.c_str() + eq + 1);
    }
    // A window that has gone since the search gives no geometry and is passed over.
    if (!geometry.contains("WIDTH")) continue;
    // The sum of the differences in size and place. Against a current window of 800x600 at 0,0,
    // one of 800x580 at 0,20 scores 20 + 20 = 40 and beats a 200x100 popup at 0,0, which scores
    // 600 + 500 = 1100. On a tie the window found first stays.
    const long long distance = std::llabs(geometry["WIDTH"] - at("width")) +
                               std::llabs(geometry["HEIGHT"] - at("height")) + std::llabs(geometry["X"] - at("x")) +
                               std::llabs(geometry["Y"] - at("y"));
    if (best_distance < 0 || distance < best_distance) {
      best = std::to_string(geometry["WIDTH"]) + "x" + std::to_string(geometry["HEIGHT"]) + "+" +
             std::to_string(geometry["X"]) + "+" + std::to_string(geometry["Y"]);
      best_distance = distance;
    }
  }
  if (best_distance < 0) throw std::runtime_error("WebDriver: no window on the screen to take a picture of");
  // The screen where the window is: a window's own pixels are undefined
  // where others cover it.
  std::string png = output_of("import -silent -window root -crop " + best + " +repage png:-");
  if (png.empty()) throw std::runtime_error("WebDriver: no picture of the screen at " + best);
  return png;
}

void WebDriver::end_session() {
  if (session_.empty()) return;
  const std::string path = "/session/" + session_;
  // Cleared before the request, so that when the DELETE throws, the destructor does not try the
  // same session again.
  session_.clear();
  request("DELETE", path);
}

}  // namespace mq::testing

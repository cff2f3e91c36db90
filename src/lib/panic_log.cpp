/*
 * Appends an entry to the panic log when the process is about to die, by two paths. A call to
 * panic and the terminate handler build theirs from ordinary strings, while a fatal signal's
 * handler fills static buffers. Both share g_entry_written, which keeps the abort after a
 * terminate from adding a second entry. install_panic_hook must run first, since it prepares the
 * folder, the UTC offset and the stack that the signal path uses. Front-end errors go through the
 * same append but leave the flag alone.
 */
#include "lib/panic_log.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "paths/paths.hpp"
#include "vellum/error.hpp"

namespace mq::lib {
namespace {

namespace fs = std::filesystem;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 64;

std::string os_error_text(int code) { return vellum::IoError::from_errno(code).to_string(); }

// Set once an entry for the process's end is written, so that the abort that
// follows a terminate handler does not write a second one.
std::atomic<bool> g_entry_written{false};
std::terminate_handler g_previous_terminate = nullptr;

// ------------------------------------------------------------ the common path

std::string demangled_frame(const char* line) {
  // "binary(_ZN2mq3fooEv+0x1c) [0x55d0c]": demangle the part before "+".
  std::string text(line);
  const auto open = text.find('(');
  // Searched from the parenthesis on, so that a plus in the binary's own name, as in libstdc++, is
  // not taken for the offset.
  const auto plus = text.find('+', open == std::string::npos ? 0 : open);
  // A frame without a symbol, such as "binary(+0x1c) [0x55d0c]", has the plus right after the
  // parenthesis and is returned as it is.
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return text;
  const std::string mangled = text.substr(open + 1, plus - open - 1);
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                              std::free);
  // A plain C symbol such as main is not a mangled name, so the line is kept.
  if (status != 0 || !name) return text;
  return text.substr(0, open + 1) + name.get() + text.substr(plus);
}

// Appends `entry` to panic.log in `folder` with one write; the error text.
base::Result<void, std::string> append_entry(const fs::path& folder, std::string_view entry) {
  // The result can be ignored because the open below fails if the folder is not there.
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  const int fd = ::open((folder / kPanicLogName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return base::unexpected(os_error_text(errno));
  const ssize_t n = ::write(fd, entry.data(), entry.size());
  // Saved at once, as close may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (n < 0) return base::unexpected(os_error_text(error));
  // A short write sets no errno, so a full disk is reported in its place.
  if (static_cast<std::size_t>(n) != entry.size()) return base::unexpected(os_error_text(ENOSPC));
  return {};
}

std::string thread_name() {
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || !*name) return "<unnamed>";
  return name;
}

void record_panic(std::string_view location, std::string_view message) {
  g_entry_written = true;
  const std::string entry =
      panic_entry(local_time_text(std::chrono::system_clock::now()), location, message, capture_backtrace());
  (void)append_entry(paths::get_logs_dir(), entry);
}

void on_terminate() {
  std::string message = "Unknown panic message";
  if (auto current = std::current_exception()) {
    try {
      // Rethrowing is how the exception's type is found: a std::exception gives its text, anything
      // else keeps the default message.
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
    }
  }
  // The exchange lets only the first of several ending threads write an entry.
  if (!g_entry_written.exchange(true)) record_panic("unknown", message);
  if (g_previous_terminate) g_previous_terminate();
  // Reached only if the previous handler returns or there was none.
  std::abort();
}

// ------------------------------------------------------------ the signal path
//
// Only async-signal-safe calls from here on: no allocation, no locks, no
// stdio. Everything the handler needs is prepared by install_panic_hook.

char g_log_folder[4096];
// Local time less UTC, 3600 for one hour ahead. It is read once at install, because localtime_r is
// not async-signal-safe.
long g_utc_offset_seconds = 0;
char g_entry[64 * 1024];
std::atomic_flag g_signal_busy = ATOMIC_FLAG_INIT;

struct Buffer {
  char* data;
  std::size_t size;
  std::size_t used = 0;

  void text(const char* s, std::size_t n) {
    // Text that does not fit is cut, so used never passes size.
    n = n < size - used ? n : size - used;
    std::memcpy(data + used, s, n);
    used += n;
  }
  void text(const char* s) { text(s, std::strlen(s)); }
  void number(unsigned long v, int width = 0) {
    char digits[24];
    int n = 0;
    // Digits come out lowest first and are written back to front after the zero padding: 7 with
    // width 2 gives "07". The loop runs at least once, so that 0 gives "0".
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0 && n < 24);
    for (int i = n; i < width; ++i) text("0", 1);
    while (n > 0) text(&digits[--n], 1);
  }
};

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
void civil_from_days(long z, long& y, unsigned& m, unsigned& d) {
  // Moves day 0 to 1 March of year 0, which puts the leap day at the end of a year; 146097 days
  // make a 400-year era. For 1970-01-01, z becomes 719468, era 4, doe 135080, yoe 369, doy 306 and
  // mp 10, giving day 1, month 1.
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the year begun in March, so they belong to the next civil year: 369
  // + 1600 + 1 = 1970.
  y = static_cast<long>(yoe) + era * 400 + (m <= 2);
}

void signal_time(Buffer& b) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long local = now.tv_sec + g_utc_offset_seconds;
  // Rounds down before 1970 as well: local -1 gives day -1 and second 86399, not day 0 and a
  // negative time.
  const long days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  const long secs = local - days * 86400;
  long y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  b.number(static_cast<unsigned long>(y), 4);
  b.text("-");
  b.number(m, 2);
  b.text("-");
  b.number(d, 2);
  b.text(" ");
  b.number(static_cast<unsigned long>(secs / 3600), 2);
  b.text(":");
  b.number(static_cast<unsigned long>(secs / 60 % 60), 2);
  b.text(":");
  b.number(static_cast<unsigned long>(secs % 60), 2);
  b.text(".");
  b.number(static_cast<unsigned long>(now.tv_nsec / 1000000), 3);
}

void signal_backtrace(Buffer& b) {
  void* frames[kMaxFrames];
  const int n = ::backtrace(frames, kMaxFrames);
  // backtrace_symbols_fd does not allocate but can only write to a descriptor, so its text takes a
  // detour through a file in memory to join the entry.
  const int fd = ::memfd_create("panic-backtrace", MFD_CLOEXEC);
  if (fd < 0) return;
  ::backtrace_symbols_fd(frames, n, fd);
  // Writing left the position at the end, so it is rewound before the read, which takes no more
  // than the entry has room for.
  if (::lseek(fd, 0, SEEK_SET) == 0) {
    const ssize_t read = ::read(fd, b.data + b.used, b.size - b.used);
    if (read > 0) b.used += static_cast<std::size_t>(read);
  }
  ::close(fd);
}

void make_folders(char* path) {
  // Each separator is briefly replaced by a terminator, so "/a/b/c" makes "/a", then "/a/b", and
  // the last call makes the whole path. Failures are ignored, since most of the folders usually
  // exist. The path must be writable memory.
  for (char* p = path + 1; *p; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    ::mkdir(path, 0755);
    *p = '/';
  }
  ::mkdir(path, 0755);
}

void on_fatal_signal(int signal, siginfo_t*, void*) {
  while (g_signal_busy.test_and_set()) ::pause();
  if (!g_entry_written.exchange(true)) {
    Buffer b{g_entry, sizeof g_entry};
    b.text("\n=== PANIC at ");
    signal_time(b);
    b.text(" ===\nLocation: unknown\nMessage: fatal signal ");
    b.number(static_cast<unsigned long>(signal));
    // Null for a number without a known name; otherwise signal 11 reads "fatal signal 11
    // (SIGSEGV)".
    if (const char* name = ::sigabbrev_np(signal)) {
      b.text(" (SIG");
      b.text(name);
      b.text(")");
    }
    b.text("\nBacktrace:\n");
    signal_backtrace(b);
    make_folders(g_log_folder);
    // The 16 extra bytes hold "/panic.log" and the terminator, for which the buffer below leaves
    // one byte free.
    char file[sizeof g_log_folder + 16];
    Buffer name{file, sizeof file - 1};
    name.text(g_log_folder);
    name.text("/panic.log");
    file[name.used] = '\0';
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      (void)::write(fd, b.data, b.used);
      ::close(fd);
    }
    (void)::write(STDERR_FILENO, b.data, b.used);
  }
  // The default action ends the process: at once for a signal that was sent,
  // on returning to the faulting instruction for one that was raised by it.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

std::string local_time_text(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms < 0 ? ms + 1000 : ms);
}

std::string panic_entry(std::string_view time, std::string_view location, std::string_view message,
                        std::string_view backtrace) {
  return fmt::format("\n=== PANIC at {} ===\nLocation: {}\nMessage: {}\nBacktrace:\n{}\n", time, location, message,
                     backtrace);
}

std::string frontend_error_entry(std::string_view time, std::string_view error) {
  return fmt::format("\n=== FRONTEND ERROR at {} ===\n{}\n", time, error);
}

std::string capture_backtrace() {
  void* frames[kMaxFrames];
  const int n = ::backtrace(frames, kMaxFrames);
  // The array and its strings are one malloc block, so a single free releases both. If it could
  // not be allocated, the bare addresses are listed instead.
  std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(frames, n), std::free);
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (!out.empty()) out += '\n';
    out += fmt::format("{:4}: {}", i, symbols ? demangled_frame(symbols.get()[i]) : fmt::format("{}", frames[i]));
  }
  return out;
}

void install_panic_hook() {
  // backtrace() loads libgcc on its first call; do it now, not in a handler.
  void* warm[1];
  (void)::backtrace(warm, 1);

  const std::string folder = paths::get_logs_dir().string();
  std::snprintf(g_log_folder, sizeof g_log_folder, "%s", folder.c_str());
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  g_utc_offset_seconds = local.tm_gmtoff;

  g_previous_terminate = std::set_terminate(on_terminate);

  // A stack overflow leaves no room to run a handler on the normal stack. The alternate one serves
  // the thread that makes this call and is not freed, as a signal may need it until the end.
  static constexpr std::size_t kAltStackSize = 256 * 1024;
  static char* alt_stack = new char[kAltStackSize];
  stack_t stack{};
  stack.ss_sp = alt_stack;
  stack.ss_size = kAltStackSize;
  ::sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
}

void panic(std::string_view message, std::source_location where) {
  const std::string location = fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column());
  record_panic(location, message);
  // The entry is already on disk by now. The message is printed by length because a string_view
  // need not end in a null.
  std::fprintf(stderr, "\nthread '%s' panicked at %s:\n%.*s\n", thread_name().c_str(), location.c_str(),
               static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::fflush(stdout);
  // _Exit runs no destructors or exit handlers and does not flush stdio, hence the two flushes
  // before it.
  std::_Exit(101);
}

base::Result<void, std::string> write_frontend_error(std::string_view error) {
  return append_entry(paths::get_logs_dir(), frontend_error_entry(local_time_text(std::chrono::system_clock::now()),
                                                                 error));
}

}  // namespace mq::lib

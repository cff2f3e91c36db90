// The panic log: "panic.log" in the log folder, an append-only record of the
// program's fatal errors and of the front end's errors.
//
// A panic entry, appended with one write:
//
//   (empty line)
//   === PANIC at 2025-03-01 09:15:02.123 ===       local time
//   Location: src/setup/database.cpp:42:7          or "unknown"
//   Message: Failed to initialize database: ...    "Unknown panic message" when
//   Backtrace:                                     the error carries no text
//     0: ...                                       frames, innermost first
//
// Three things write one: `panic` (the program's own fatal errors: it then
// ends the process with exit code 101), an exception that escapes to
// std::terminate, and a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT). After the entry the previous behaviour follows: the terminate
// handler that was installed before, or the signal's default action, so the
// error also reaches standard error and the process ends as it would have.
// The signal path is async-signal-safe: the folder is taken when the hook is
// installed, the time uses the UTC offset of that moment, and the whole
// entry is built in a static buffer; a second crashing thread waits for the
// first, whose signal then ends the process.
//
// A front-end error entry is the line "=== FRONTEND ERROR at <time> ===",
// then the text as the front end sent it, then a line break.
//
// Thread-safety: every function may be called from any thread; each entry is
// one append, so entries of concurrent writers never interleave.
#pragma once

#include <chrono>
#include <source_location>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mq::lib {

inline constexpr std::string_view kPanicLogName = "panic.log";

// "2025-03-01 09:15:02.123", local time.
std::string local_time_text(std::chrono::system_clock::time_point t);

std::string panic_entry(std::string_view time, std::string_view location, std::string_view message,
                        std::string_view backtrace);
std::string frontend_error_entry(std::string_view time, std::string_view error);

// The frames of the calling thread, one per line, innermost first.
std::string capture_backtrace();

// Installs the terminate handler and the fatal-signal handlers (on an
// alternate stack for the calling thread). Call once, first thing in main.
void install_panic_hook();

// Writes the entry, prints the error on standard error, flushes the log and
// ends the process with exit code 101.
[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());

// Appends a front-end error entry; the file-system error's text on failure.
base::Result<void, std::string> write_frontend_error(std::string_view error);

}  // namespace mq::lib

// Which program a running process executes, as the operating system tells
// it: the executable's full path and its file name.
//
// On Linux both come from /proc: the path from the link "exe", cut of the
// " (deleted)" mark that an executable replaced since it started carries.
// A process of another user hides that link; its command name ("comm", at
// most 15 bytes) then stands in for the file name and the path is empty.
// Texts that are not UTF-8 get U+FFFD in place of each ill-formed part.
//
// Thread-safety: a pure function of the system's state, callable from any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mq::platform {

struct ProcessIdentity {
  std::string exec_name;  // the executable's file name
  std::string path;       // its full path; empty when hidden

  friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

// None when no process has this id (0 included).
std::optional<ProcessIdentity> identify_process(std::uint32_t process_id);

}  // namespace mq::platform

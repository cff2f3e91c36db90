// Running a program as a child process and collecting what it writes.
//
// A run starts one child with an empty standard input, this process's
// current folder and environment, except that `PATH` is the request's search
// path and the request's default variables are added where this process has
// none of that name; it waits until the child has exited and hands back both output
// streams in full, however much the child writes to either (they are read
// together, so a child blocked on a full pipe never deadlocks the run). A
// run has no time limit: callers that must stay responsive run it on a
// thread of their own.
//
// A program name without a '/' is looked up in the folders of the search
// path, in order (an empty entry is the current folder); a name with a '/'
// is used as it is, relative names counting from the current folder.
//
// Implementations: `system_launcher()` starts real processes with
// posix_spawn; tests use the recording fake in tests/fakes/.
//
// Thread-safety: `run` may be called from several threads at once; each run
// has its own child and pipes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "vellum/error.hpp"

namespace mq::platform {

struct ProcessRequest {
  std::string program;
  std::vector<std::string> args;  // without the program name
  std::string search_path;        // folders separated by ':'; also the child's PATH
  // "NAME=value" entries the child gets unless this process's environment
  // has NAME.
  std::vector<std::string> default_env = {};
};

struct ProcessOutput {
  std::optional<int> exit_code;  // none when a signal ended the child
  std::string out;               // standard output, as bytes
  std::string err;               // standard error, as bytes

  bool success() const { return exit_code == 0; }
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;

  // The child's outputs once it has exited, or why it could not be started
  // (the program found nowhere, not executable, a NUL byte in the program
  // name or an argument, no resources).
  virtual base::Result<ProcessOutput, vellum::IoError> run(const ProcessRequest& request) = 0;
};

// The launcher of real child processes.
ProcessLauncher& system_launcher();

}  // namespace mq::platform

// The process entry: turns an empty process into the running program, on
// the main thread.
//
//   1. the panic hook (panic.log), before anything else;
//   2. the display and the toolkit, then the log (standard output and
//      mirabelquill.log in the log folder);
//   3. the application description, built on its own thread with an 8 MiB
//      stack (a failure there is a panic: panic.log, exit code 101);
//   4. the services, the dispatcher and the shell, then the expansion
//      engine over the shell (app/expansion_engine.hpp) and the command
//      table's rows;
//   5. the shell makes the described windows and runs the event loop; setup
//      runs on its first turn; commands arrive through the dispatcher.
//
// The loop ends when asked to quit, and on SIGINT or SIGTERM; then the
// expansion engine lets go of the shell and the store, the runtime stops,
// and the store flushes and closes before `run` returns 0. When the display
// goes (its X server ends), whether the loop still runs or has ended, the
// store closes and the process ends at once, with code 1 or the loop's: no X
// connection of a lost server is waited on.
// "--automation" lets WebKit's WebDriver drive the windows (tests).
//
// Thread-safety: call once, from main.
#pragma once

namespace mq::app {

int run(int argc, char** argv);

}  // namespace mq::app

/*
 * Flushes GDK's default display through the shell's main-thread call, doing nothing when there is
 * no display.
 */
#include "window/search/shell_window_ops.hpp"

#include <gdk/gdk.h>

namespace mq::window::search {

void ShellWindowOps::flush() {
  (void)shell_.main_thread().call([] {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  });
}

}  // namespace mq::window::search

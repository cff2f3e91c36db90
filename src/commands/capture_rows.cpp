// The screen-capture rows, with the capture permission's two commands. The
// captures run on the main thread, as the front end expects: it waits for
// the file before it goes on.
#include "commands/capture.hpp"
#include "commands/keyboard.hpp"
#include "commands/table.hpp"

namespace mq::commands {

void register_capture_commands(lib::CommandTable& table, CaptureCommandServices& capture) {
  using lib::CommandContext;
  using lib::Handler;
  using lib::Mode;
  using lib::StateParam;
  using records::CommandArgs;
  using namespace lib::args;

  table.add({"get_monitors", Mode::Sync, {}, {},
             Handler([&capture](const CommandContext&, const CommandArgs&) { return get_monitors(capture); })});
  table.add({"capture_monitor", Mode::Sync, {StateParam::App}, {u32("monitorId")},
             Handler([&capture](const CommandContext& context, const CommandArgs& args) {
               return capture_monitor(capture, context.app(), args);
             })});
  table.add({"capture_fullscreen", Mode::Sync, {StateParam::App}, {},
             Handler([&capture](const CommandContext& context, const CommandArgs&) {
               return capture_fullscreen(capture, context.app());
             })});
  table.add({"capture_region", Mode::Sync, {StateParam::App}, {record("region", "Region")},
             Handler([&capture](const CommandContext& context, const CommandArgs& args) {
               return capture_region(capture, context.app(), args);
             })});
  table.add({"capture_window", Mode::Sync, {StateParam::App}, {u32("windowId")},
             Handler([&capture](const CommandContext& context, const CommandArgs& args) {
               return capture_window(capture, context.app(), args);
             })});
  table.add({"get_windows", Mode::Async, {}, {},
             Handler([&capture](const CommandContext&, const CommandArgs&) { return get_windows(capture); })});
  table.add({"get_pixel_color", Mode::Sync, {}, {},
             Handler([&capture](const CommandContext&, const CommandArgs&) { return get_pixel_color(capture); })});
  table.add({"start_color_picker", Mode::Sync, {StateParam::App}, {},
             Handler([&capture](const CommandContext& context, const CommandArgs&) {
               return start_color_picker(capture, context.app());
             })});
  table.add({"stop_color_picker", Mode::Sync, {}, {},
             Handler([&capture](const CommandContext&, const CommandArgs&) { return stop_color_picker(capture); })});
  table.add({"check_screen_capture_permission", Mode::Sync, {}, {},
             Handler([&capture](const CommandContext&, const CommandArgs&) {
               return check_screen_capture_permission([&capture] {
                 return capture.grabber.check_screen_capture_permission();
               });
             })});
  table.add({"open_screen_capture_settings", Mode::Sync, {}, {},
             Handler([](const CommandContext&, const CommandArgs&) { return open_screen_capture_settings(); })});
}

}  // namespace mq::commands

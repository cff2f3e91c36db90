// The screen-capture rows, with the capture permission's two commands. The
// captures and the capture window's commands run on the main thread, as
// the front end expects: it waits for the file (or the window) before it
// goes on; starting a capture and opening editors and pins run on the
// runtime, since they wait for the main thread themselves.
#include "commands/capture.hpp"
#include "commands/keyboard.hpp"
#include "commands/table.hpp"

namespace mq::commands {

// Each row joins a command name, the mode it runs in, the state it declares, its argument specs
// and a handler. The handlers hold the services by reference, so the services must outlive the
// table and every call made through it. In the rows written out here, StateParam::App goes
// together with context.app() in the handler: a row whose handler starts to use the app needs
// both.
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
  // The first string is the argument's key in the call, the second the name of the record type it
  // must have. Both are plain text to the compiler, so a misspelt one still builds.
  table.add({"capture_region", Mode::Sync, {StateParam::App}, {record("region", "Region")},
             Handler([&capture](const CommandContext& context, const CommandArgs& args) {
               return capture_region(capture, context.app(), args);
             })});
  table.add({"capture_window", Mode::Sync, {StateParam::App}, {u32("windowId")},
             Handler([&capture](const CommandContext& context, const CommandArgs& args) {
               return capture_window(capture, context.app(), args);
             })});
  // Listed as Async, unlike the captures around it: the listing happens on a worker, and the main
  // thread need not wait for it.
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
  // The handlers that capture nothing here work from their arguments alone, so they need neither
  // the grabber nor a capture session.
  table.add({"save_code_image", Mode::Sync, {}, {text("base64"), u32("width"), u32("height")},
             Handler([](const CommandContext&, const CommandArgs& args) { return save_code_image(args); })});
  // Only the format may be left out; both paths are required.
  table.add({"save_screenshot", Mode::Sync, {}, {text("srcPath"), text("destPath"), optional(text("format"))},
             Handler([](const CommandContext&, const CommandArgs& args) { return save_screenshot(args); })});
  table.add({"read_image_thumbnail", Mode::Sync, {}, {text("path"), u32("maxSize")},
             Handler([](const CommandContext&, const CommandArgs& args) { return read_image_thumbnail(args); })});
  table.add({"save_screenshot_base64", Mode::Sync, {}, {text("base64"), text("destPath")},
             Handler([](const CommandContext&, const CommandArgs& args) { return save_screenshot_base64(args); })});
  table.add({"read_image_as_png_base64", Mode::Sync, {}, {text("path")},
             Handler([](const CommandContext&, const CommandArgs& args) { return read_image_as_png_base64(args); })});
  table.add({"save_temp_screenshot_base64", Mode::Sync, {}, {text("base64")},
             Handler([](const CommandContext&, const CommandArgs& args) {
               return save_temp_screenshot_base64(args);
             })});
  // This one needs the services although its only argument is the picture, since the clipboard it
  // writes to belongs to the interactive capture.
  table.add({"copy_screenshot_to_clipboard", Mode::Sync, {}, {text("base64")},
             Handler([&capture](const CommandContext&, const CommandArgs& args) {
               return copy_screenshot_to_clipboard(capture, args);
             })});
  // The spec settles only that size is an unsigned 32-bit number. 0 and 5000 both fit that type,
  // so the narrower range of 1 to 4096 is not expressed in this row.
  table.add({"get_background_thumbnail_path", Mode::Sync, {}, {record("config", "BackgroundConfig"), u32("size")},
             Handler([](const CommandContext&, const CommandArgs& args) {
               return get_background_thumbnail_path(args);
             })});
  // The command takes a callable instead of the services, so it does not depend on
  // CaptureCommandServices. The grabber is asked only when the command calls it, not when the row
  // is added.
  table.add({"check_screen_capture_permission", Mode::Sync, {}, {},
             Handler([&capture](const CommandContext&, const CommandArgs&) {
               return check_screen_capture_permission([&capture] {
                 return capture.grabber.check_screen_capture_permission();
               });
             })});
  table.add({"open_screen_capture_settings", Mode::Sync, {}, {},
             Handler([](const CommandContext&, const CommandArgs&) { return open_screen_capture_settings(); })});

  // Shortens the rows whose function takes the services and the arguments. The run parameter is a
  // plain function pointer, so it accepts a matching function or a lambda without captures. The
  // handler copies that pointer, because the parameter is gone once the helper returns, but keeps
  // a reference to the services. Every row added this way declares the app state, though the
  // handler passes no context on.
  const auto sync = [&table, &capture](std::string_view name, std::vector<lib::ArgSpec> specs,
                                       CommandResult (*run)(CaptureCommandServices&, const CommandArgs&)) {
    table.add({name, Mode::Sync, {StateParam::App}, std::move(specs),
               Handler([&capture, run](const CommandContext&, const CommandArgs& args) { return run(capture, args); })});
  };
  // The same as sync except for the mode. A function that waits for the main thread belongs here:
  // run on the main thread, it would wait for itself and hang.
  const auto async = [&table, &capture](std::string_view name, std::vector<lib::ArgSpec> specs,
                                        CommandResult (*run)(CaptureCommandServices&, const CommandArgs&)) {
    table.add({name, Mode::Async, {StateParam::App}, std::move(specs),
               Handler([&capture, run](const CommandContext&, const CommandArgs& args) { return run(capture, args); })});
  };
  // start_capture takes no arguments, so a lambda fits it to the two-parameter pointer type. It
  // must stay without captures, or it no longer converts to a function pointer.
  async("start_capture", {}, [](CaptureCommandServices& c, const CommandArgs&) { return start_capture(c); });
  // Written out because the sync helper would add the app state, which this row does not declare.
  // The same holds for the status and pause rows below.
  table.add({"start_gif_recording", Mode::Sync, {}, {record("config", "RecordingConfig")},
             Handler([&capture](const CommandContext&, const CommandArgs& args) {
               return start_gif_recording(capture, args);
             })});
  table.add({"get_gif_recording_status", Mode::Sync, {}, {},
             Handler([&capture](const CommandContext&, const CommandArgs&) {
               return get_gif_recording_status(capture);
             })});
  table.add({"toggle_gif_recording_pause", Mode::Sync, {}, {},
             Handler([&capture](const CommandContext&, const CommandArgs&) {
               return toggle_gif_recording_pause(capture);
             })});
  // Stopping waits for the recording thread and encodes: never on the main thread.
  async("stop_gif_recording", {}, [](CaptureCommandServices& c, const CommandArgs&) { return stop_gif_recording(c); });
  // Passed without a lambda, since its signature already matches the helper's pointer type.
  async("auto_scroll_capture", {record("config", "ScrollCaptureConfig")}, auto_scroll_capture);
  // Async like stopping, but without the app state, so neither helper fits. Stopping opens an
  // editor on the result; cancelling has no window to open.
  table.add({"cancel_gif_recording", Mode::Async, {}, {},
             Handler([&capture](const CommandContext&, const CommandArgs&) { return cancel_gif_recording(capture); })});
  sync("show_capture_window", {},
       [](CaptureCommandServices& c, const CommandArgs&) { return show_capture_window(c); });
  sync("hide_capture_window", {},
       [](CaptureCommandServices& c, const CommandArgs&) { return hide_capture_window(c); });
  // Both arguments are optional on their own, so a call may give neither, or a framePath without
  // restore.
  sync("close_capture_window", {optional(flag("restore")), optional(text("framePath"))}, close_capture_window);
  sync("prepare_capture_window", {optional(flag("restore"))}, prepare_capture_window);
  sync("capture_and_crop", {record("region", "Region")}, capture_and_crop);
  sync("quick_capture_copy", {record("region", "Region")}, quick_capture_copy);
  sync("close_editor_window", {text("label")}, close_editor_window);
  sync("close_pin_window", {text("label")}, close_pin_window);
  sync("set_editor_window_menu", {text("label")}, set_editor_window_menu);
  // The position is signed and the size is not: on a desktop with a monitor to the left of the
  // origin, x can be -1920, while a width cannot be below 0. x and y are optional separately, so
  // the row also lets one arrive without the other.
  async("create_editor_window",
        {text("imagePath"), u32("width"), u32("height"), optional(i32("x")), optional(i32("y"))},
        create_editor_window);
  // Takes the editor's arguments and one more, originalPath. The signed position and the
  // separately optional x and y work as in the row above.
  async("create_pin_window",
        {text("imagePath"), u32("width"), u32("height"), optional(i32("x")), optional(i32("y")),
         optional(text("originalPath"))},
        create_pin_window);
  // The flag is required here, unlike restore above. The caller names the state it wants instead
  // of asking for a switch, so sending the same call twice asks for the same thing.
  async("set_pin_window_always_on_top", {text("label"), flag("alwaysOnTop")}, set_pin_window_always_on_top);
}

// Kept apart from the other rows because these two need only the dialogs, not the capture
// services. Each handler holds a reference to its own dialog, so both dialogs must outlive the
// table.
void register_capture_dialog_commands(lib::CommandTable& table, platform::SaveDialog& save_dialog,
                                      platform::OpenDialog& open_dialog) {
  using lib::CommandContext;
  using lib::Handler;
  using lib::Mode;
  using records::CommandArgs;
  using namespace lib::args;

  // On the main thread, which GTK's dialogs run on.
  table.add({"show_save_dialog", Mode::Sync, {}, {text("defaultName")},
             Handler([&save_dialog](const CommandContext&, const CommandArgs& args) {
               return show_save_dialog(save_dialog, args);
             })});
  // Takes no arguments, so the handler passes on only the dialog; the file types offered are not
  // the caller's choice.
  table.add({"show_open_image_dialog", Mode::Sync, {}, {},
             Handler([&open_dialog](const CommandContext&, const CommandArgs&) {
               return show_open_image_dialog(open_dialog);
             })});
}

}  // namespace mq::commands

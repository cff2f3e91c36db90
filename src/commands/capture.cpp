/*
 * Connects the page's capture commands to the capture code: each function reads its arguments by
 * name, calls an operation and turns the outcome into JSON text or an error text. The first
 * argument that fails ends the command, so no operation starts on half-read input. Images that
 * arrive as base64 are decoded here before they go to a file or the clipboard. The long-lived
 * parts, such as the capture window, the GIF recorder and the color picker, sit in the services
 * object, and successive commands act on the same ones.
 */
#include "commands/capture.hpp"

#include <chrono>
#include <exception>
#include <filesystem>

#include <fmt/format.h>

#include "base/base64.hpp"
#include "base/log.hpp"
#include "capture/background_thumbnail.hpp"
#include "capture/basic.hpp"
#include "capture/crop.hpp"
#include "capture/quick_copy.hpp"
#include "capture/save.hpp"
#include "capture/scroll.hpp"
#include "capture/window.hpp"
#include "capture/window_list.hpp"
#include "paths/paths.hpp"

namespace mq::commands {
namespace {

using records::arg;
using records::CommandArgs;

constexpr std::string_view kTarget = "mirabelquill_lib::capture::basic";
constexpr std::string_view kSaveTarget = "mirabelquill_lib::capture::save";

// Puts one prefix on every decoding failure, so the commands that take base64 report it alike.
base::Result<std::vector<unsigned char>, std::string> decoded(const std::string& text) {
  auto bytes = base::decode_base64(text);
  if (!bytes) return base::unexpected("Base64 decode failed: " + bytes.error());
  return std::move(bytes).value();
}

// Wall-clock milliseconds since the Unix epoch, cut down and not rounded: 1.9999 seconds after it
// gives 1999.
std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// Decodes before it looks for a folder, so bad base64 never reaches the disk. The stem and the
// current time are passed on for the file.
base::Result<std::filesystem::path, std::string> temporary_png(const std::string& base64, std::string_view stem) {
  MQ_TRY(auto bytes, decoded(base64));
  std::error_code ec;
  // The error_code overload turns a missing or unusable temporary folder into an error text where
  // the other overload would throw.
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) return base::unexpected("Failed to create temp file: " + ec.message());
  return capture::save_temporary_png(bytes, folder, stem, now_ms());
}

// An empty path means the user cancelled, which is answered with null and not as an error. A real
// path goes through write_json, which adds the quotes and escapes.
CommandResult chosen_path(const std::optional<std::filesystem::path>& path) {
  return path ? records::write_json(paths::path_text(*path)) : std::string("null");
}

// Takes the result by value so that its error text can be moved out.
CommandResult text_reply(base::Result<std::string, std::string> result) {
  if (!result) return base::unexpected(std::move(result).error());
  return records::write_json(*result);
}

}  // namespace

// The parameter and the namespace share the name `capture`: before :: the compiler looks only for
// namespaces and types, so capture::get_monitors is the function and capture.grabber the service.
// The same holds throughout this file.
CommandResult get_monitors(CaptureCommandServices& capture) { return reply(capture::get_monitors(capture.grabber)); }

CommandResult capture_monitor(CaptureCommandServices& capture, const lib::AppHandle& app, const CommandArgs& args) {
  MQ_TRY(const auto id, arg<std::uint32_t>(args, "capture_monitor", "monitorId"));
  return reply(capture::capture_monitor(capture.grabber, app, id));
}

CommandResult capture_fullscreen(CaptureCommandServices& capture, const lib::AppHandle& app) {
  return reply(capture::capture_fullscreen(capture.grabber, app));
}

CommandResult capture_region(CaptureCommandServices& capture, const lib::AppHandle& app, const CommandArgs& args) {
  MQ_TRY(const auto region, arg<records::Region>(args, "capture_region", "region"));
  return reply(capture::capture_region(capture.grabber, app, region));
}

CommandResult capture_window(CaptureCommandServices& capture, const lib::AppHandle& app, const CommandArgs& args) {
  MQ_TRY(const auto id, arg<std::uint32_t>(args, "capture_window", "windowId"));
  return reply(capture::capture_window(capture.grabber, app, id));
}

CommandResult get_windows(CaptureCommandServices& capture) {
  MQ_INFO(kTarget, "[Capture] get_windows called");
  // A standard exception thrown while listing the windows or writing the list becomes an error
  // text here and does not leave the command.
  try {
    return reply(capture::list_capture_windows(capture.grabber, capture.session));
  } catch (const std::exception& e) {
    return base::unexpected(std::string("Task join error: ") + e.what());
  }
}

CommandResult get_pixel_color(CaptureCommandServices& capture) {
  // Reads a single pixel through the grabber's facility, so the color picker need not be running.
  auto color = capture::pixel_under_cursor(capture.grabber.facility());
  if (!color) return base::unexpected(std::move(color).error());
  return records::write_json(capture::picked_text(*color));
}

CommandResult start_color_picker(CaptureCommandServices& capture, const lib::AppHandle& app) {
  return reply(capture.color_picker.start(app.events));
}

CommandResult stop_color_picker(CaptureCommandServices& capture) {
  // Stopping reports no failure, so the answer is null in any case.
  capture.color_picker.stop();
  return std::string("null");
}

namespace {

const std::string kNull = "null";

// For operations that yield nothing on success: the page gets null, or the operation's own error
// text unchanged.
CommandResult done(const base::Result<void, std::string>& result) {
  if (!result) return base::unexpected(result.error());
  return kNull;
}

// Reads the arguments that editor and pin windows have in common. The command's name is passed in
// so that an argument error names the command the page called. original_path is not filled here;
// only create_pin_window sets it.
base::Result<capture::ImageWindowRequest, std::string> image_window_request(const CommandArgs& args,
                                                                           std::string_view command) {
  capture::ImageWindowRequest request;
  // MQ_TRY assigns to an existing member here, where elsewhere it declares a variable. A failure
  // drops the half-filled request.
  MQ_TRY(request.image_path, arg<std::string>(args, command, "imagePath"));
  MQ_TRY(request.width, arg<std::uint32_t>(args, command, "width"));
  MQ_TRY(request.height, arg<std::uint32_t>(args, command, "height"));
  // The position is optional and stays empty when left out, which differs from 0. It is signed
  // because a monitor to the left of or above the main one can have negative coordinates, such as
  // -1920.
  MQ_TRY(request.x, records::optional_arg<std::int32_t>(args, command, "x"));
  MQ_TRY(request.y, records::optional_arg<std::int32_t>(args, command, "y"));
  return request;
}

CommandResult label_reply(const base::Result<std::string, std::string>& label) {
  if (!label) return base::unexpected(label.error());
  return records::write_json(*label);
}

}  // namespace

// Hands over the pointer itself, as closing and the quick copy do; showing, hiding and preparing
// dereference it, so it must be set before any of them runs.
CommandResult start_capture(CaptureCommandServices& capture) {
  return done(capture::start_capture(capture.interactive));
}

CommandResult show_capture_window(CaptureCommandServices& capture) {
  return done(capture::show_capture_window(*capture.interactive));
}

CommandResult hide_capture_window(CaptureCommandServices& capture) {
  capture::hide_capture_window(*capture.interactive);
  return kNull;
}

CommandResult close_capture_window(CaptureCommandServices& capture, const CommandArgs& args) {
  MQ_TRY(const auto restore, records::optional_arg<bool>(args, "close_capture_window", "restore"));
  // Both arguments are read before the window is closed, so a malformed path leaves it open. A
  // missing `restore` is passed on as missing, not as false.
  MQ_TRY(const auto frame_path, records::optional_arg<std::string>(args, "close_capture_window", "framePath"));
  capture::close_capture_window(capture.interactive, restore, frame_path);
  return kNull;
}

CommandResult prepare_capture_window(CaptureCommandServices& capture, const CommandArgs& args) {
  MQ_TRY(const auto restore, records::optional_arg<bool>(args, "prepare_capture_window", "restore"));
  capture::prepare_capture_window(*capture.interactive, restore);
  return kNull;
}

// Start, status, pause, stop and cancel all act on the one recorder in the services, so there is
// no recording id to pass around.
CommandResult start_gif_recording(CaptureCommandServices& capture, const CommandArgs& args) {
  MQ_TRY(const auto config, arg<records::RecordingConfig>(args, "start_gif_recording", "config"));
  return done(capture.gif.start(config));
}

CommandResult get_gif_recording_status(CaptureCommandServices& capture) { return reply(capture.gif.status()); }

CommandResult toggle_gif_recording_pause(CaptureCommandServices& capture) {
  return reply(capture.gif.toggle_pause());
}

// Stopping answers with what the recorder returns or its error, whereas cancelling has no result
// and always answers null.
CommandResult stop_gif_recording(CaptureCommandServices& capture) { return reply(capture.gif.stop()); }

CommandResult cancel_gif_recording(CaptureCommandServices& capture) {
  capture.gif.cancel();
  return kNull;
}

CommandResult auto_scroll_capture(CaptureCommandServices& capture, const CommandArgs& args) {
  MQ_TRY(const auto config, arg<records::ScrollCaptureConfig>(args, "auto_scroll_capture", "config"));
  return reply(capture::auto_scroll_capture(*capture.interactive, capture.pointer, config));
}

// Answers with the outcome of the crop; quick_capture_copy takes the same region but answers only
// null or an error.
CommandResult capture_and_crop(CaptureCommandServices& capture, const CommandArgs& args) {
  MQ_TRY(const auto region, arg<records::Region>(args, "capture_and_crop", "region"));
  return reply(capture::capture_and_crop(*capture.interactive, region));
}

CommandResult quick_capture_copy(CaptureCommandServices& capture, const CommandArgs& args) {
  MQ_TRY(const auto region, arg<records::Region>(args, "quick_capture_copy", "region"));
  return done(capture::quick_capture_copy(capture.interactive, region));
}

// The answer is the new window's label, which the page keeps to name the window in
// close_editor_window.
CommandResult create_editor_window(CaptureCommandServices& capture, const CommandArgs& args) {
  MQ_TRY(const auto request, image_window_request(args, "create_editor_window"));
  return label_reply(capture.run_time_windows.create_editor_window(request));
}

CommandResult create_pin_window(CaptureCommandServices& capture, const CommandArgs& args) {
  // Not const, unlike in create_editor_window, because the optional original path is added after
  // the shared arguments.
  MQ_TRY(auto request, image_window_request(args, "create_pin_window"));
  MQ_TRY(request.original_path, records::optional_arg<std::string>(args, "create_pin_window", "originalPath"));
  return label_reply(capture.run_time_windows.create_pin_window(request));
}

CommandResult set_pin_window_always_on_top(CaptureCommandServices& capture, const CommandArgs& args) {
  // The label picks the window, so several pins can be open and be changed one at a time.
  MQ_TRY(const auto label, arg<std::string>(args, "set_pin_window_always_on_top", "label"));
  MQ_TRY(const auto on, arg<bool>(args, "set_pin_window_always_on_top", "alwaysOnTop"));
  return done(capture.run_time_windows.set_pin_window_always_on_top(label, on));
}

CommandResult close_editor_window(CaptureCommandServices& capture, const CommandArgs& args) {
  MQ_TRY(const auto label, arg<std::string>(args, "close_editor_window", "label"));
  return done(capture.run_time_windows.close_editor_window(label));
}

CommandResult close_pin_window(CaptureCommandServices& capture, const CommandArgs& args) {
  MQ_TRY(const auto label, arg<std::string>(args, "close_pin_window", "label"));
  return done(capture.run_time_windows.close_pin_window(label));
}

// Sets no menu. The label is still read, so a call without it fails like that of any other window
// command.
CommandResult set_editor_window_menu(CaptureCommandServices&, const CommandArgs& args) {
  MQ_TRY(const auto label, arg<std::string>(args, "set_editor_window_menu", "label"));
  MQ_DEBUG(kTarget, "[Editor] set_editor_window_menu: {} (no menu)", label);
  return kNull;
}

CommandResult save_code_image(const CommandArgs& args) {
  constexpr std::string_view kCommand = "save_code_image";
  MQ_TRY(const auto base64, arg<std::string>(args, kCommand, "base64"));
  MQ_TRY(const auto width, arg<std::uint32_t>(args, kCommand, "width"));
  MQ_TRY(const auto height, arg<std::uint32_t>(args, kCommand, "height"));
  // Comes after the sizes are read, so a missing width or height leaves no file behind. The sizes
  // are not checked against the image: they are logged and handed back as given.
  MQ_TRY(const auto path, temporary_png(base64, "code_image"));
  MQ_INFO(kSaveTarget, "[Capture] Code image saved to: {} ({}x{})", path.string(), width, height);
  // Members in byte order of their names, as the page reads them.
  return fmt::format(R"({{"height":{},"path":{},"width":{}}})", height, records::write_json(path.string()), width);
}

CommandResult save_screenshot(const CommandArgs& args) {
  constexpr std::string_view kCommand = "save_screenshot";
  MQ_TRY(const auto source, arg<std::string>(args, kCommand, "srcPath"));
  MQ_TRY(const auto destination, arg<std::string>(args, kCommand, "destPath"));
  // A missing format is passed on as missing, so the choice is left to capture::save_screenshot.
  MQ_TRY(const auto format, records::optional_arg<std::string>(args, kCommand, "format"));
  return reply(capture::save_screenshot(source, destination, format));
}

CommandResult read_image_thumbnail(const CommandArgs& args) {
  constexpr std::string_view kCommand = "read_image_thumbnail";
  MQ_TRY(const auto path, arg<std::string>(args, kCommand, "path"));
  MQ_TRY(const auto max_size, arg<std::uint32_t>(args, kCommand, "maxSize"));
  // The thumbnail comes back as text and is sent as a JSON string, not as a file.
  return text_reply(capture::read_image_thumbnail(path, max_size));
}

CommandResult save_screenshot_base64(const CommandArgs& args) {
  constexpr std::string_view kCommand = "save_screenshot_base64";
  MQ_TRY(const auto base64, arg<std::string>(args, kCommand, "base64"));
  MQ_TRY(const auto destination, arg<std::string>(args, kCommand, "destPath"));
  // Decoding comes before the save, so bad base64 leaves the destination as it was.
  MQ_TRY(const auto bytes, decoded(base64));
  // The form of MQ_TRY for a result without a value: it only returns early on an error.
  MQ_TRY_VOID(capture::save_bytes(bytes, destination));
  MQ_INFO(kSaveTarget, "[Capture] Screenshot (base64) saved to: {}", destination);
  return std::string("null");
}

CommandResult read_image_as_png_base64(const CommandArgs& args) {
  MQ_TRY(const auto path, arg<std::string>(args, "read_image_as_png_base64", "path"));
  return text_reply(capture::read_image_as_png_base64(path));
}

CommandResult save_temp_screenshot_base64(const CommandArgs& args) {
  MQ_TRY(const auto base64, arg<std::string>(args, "save_temp_screenshot_base64", "base64"));
  // The same way to the temporary folder as in save_code_image, under another stem; the answer
  // here is the bare path.
  MQ_TRY(const auto path, temporary_png(base64, "screenshot"));
  MQ_INFO(kSaveTarget, "[Capture] Temp screenshot saved to: {}", path.string());
  return records::write_json(path.string());
}

CommandResult copy_screenshot_to_clipboard(CaptureCommandServices& capture, const CommandArgs& args) {
  MQ_TRY(const auto base64, arg<std::string>(args, "copy_screenshot_to_clipboard", "base64"));
  MQ_TRY(const auto bytes, decoded(base64));
  // Reached only with decoded bytes, so bad base64 leaves the clipboard alone.
  MQ_TRY_VOID(capture::copy_image_to_clipboard(bytes, capture.interactive->clipboard));
  return std::string("null");
}

CommandResult show_save_dialog(platform::SaveDialog& dialog, const CommandArgs& args) {
  MQ_TRY(const auto default_name, arg<std::string>(args, "show_save_dialog", "defaultName"));
  // Built on the first call and shared by later ones. Each entry pairs the label the user sees
  // with its extensions, written without a dot; JPEG has two.
  static const std::vector<platform::FileFilter> kFilters = {
      {"PNG Image", {"png"}}, {"JPEG Image", {"jpg", "jpeg"}}, {"WebP Image", {"webp"}}};
  // Only asks for a path and writes nothing; the page passes the path to a save command
  // afterwards.
  return chosen_path(dialog.ask(default_name, kFilters));
}

CommandResult show_open_image_dialog(platform::OpenDialog& dialog) {
  // One filter holds all the formats, so images of different kinds are listed together.
  static const std::vector<platform::FileFilter> kFilters = {
      {"Images", {"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"}}};
  return chosen_path(dialog.ask(kFilters));
}

CommandResult get_background_thumbnail_path(const CommandArgs& args) {
  constexpr std::string_view kCommand = "get_background_thumbnail_path";
  MQ_TRY(const auto config, arg<records::BackgroundConfig>(args, kCommand, "config"));
  MQ_TRY(const auto size, arg<std::uint32_t>(args, kCommand, "size"));
  // The preset id is logged in quotes, so an empty id shows as "" and a missing one as none.
  MQ_INFO(kTarget, "[Command] get_background_thumbnail_path called with size={}, preset_id={}", size,
          config.preset_id ? fmt::format("\"{}\"", *config.preset_id) : std::string("none"));
  // The data folder is handed over as it comes, possibly empty, so a missing one is for the
  // generator to deal with.
  auto path = capture::background_thumbnail::generate_background_thumbnail(config, size, paths::get_app_data_dir());
  if (!path) return base::unexpected("Failed to generate thumbnail: " + path.error());
  MQ_INFO(kTarget, "[Command] Generated thumbnail path: {}", path->string());
  return records::write_json(path->string());
}

}  // namespace mq::commands

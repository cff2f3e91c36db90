#include "commands/capture.hpp"

#include <exception>

#include "base/log.hpp"
#include "capture/basic.hpp"
#include "capture/window_list.hpp"

namespace mq::commands {
namespace {

using records::arg;
using records::CommandArgs;

constexpr std::string_view kTarget = "mirabelquill_lib::capture::basic";

}  // namespace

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
  try {
    return reply(capture::list_capture_windows(capture.grabber, capture.session));
  } catch (const std::exception& e) {
    return base::unexpected(std::string("Task join error: ") + e.what());
  }
}

CommandResult get_pixel_color(CaptureCommandServices& capture) {
  auto color = capture::pixel_under_cursor(capture.grabber.facility());
  if (!color) return base::unexpected(std::move(color).error());
  return records::write_json(capture::picked_text(*color));
}

CommandResult start_color_picker(CaptureCommandServices& capture, const lib::AppHandle& app) {
  return reply(capture.color_picker.start(app.events));
}

CommandResult stop_color_picker(CaptureCommandServices& capture) {
  capture.color_picker.stop();
  return std::string("null");
}

}  // namespace mq::commands

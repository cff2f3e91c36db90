// The subsystems setup starts: the clipboard history's start-up work, the
// ones the program makes, and stand-ins for those it does not have yet.
#include "base/log.hpp"
#include "clipboard/clipboard_history.hpp"
#include "setup/services.hpp"

namespace mq::setup {
namespace {

constexpr const char* kTarget = "mirabelquill_lib::setup";

void absent(std::string_view service) { MQ_INFO(kTarget, "[Setup] {}: not part of this build", service); }

struct ClipboardHistory : ClipboardMaintenance {
  void run(db::Database& store) override { db::prepare_clipboard_history(store); }
};

struct AbsentAutoSync : AutoSync {
  void start(lib::AppHandle&, lib::DbState&, lib::AutoSyncState&) override { absent("Automatic sync"); }
};

}  // namespace

Services program_services(Keyboard& keyboard, Statistics& statistics, Tray& tray, GlobalHotkeys& hotkeys,
                          ApplicationList& applications, CapturePreheat& capture) {
  static ClipboardHistory clipboard;
  static AbsentAutoSync auto_sync;
  return {keyboard, tray, hotkeys, statistics, applications, clipboard, auto_sync, capture, nullptr, std::chrono::seconds(15)};
}

}  // namespace mq::setup

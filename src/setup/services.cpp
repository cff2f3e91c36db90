// The subsystems setup starts: the clipboard history's start-up work, the
// automatic sync, and the ones the program makes.
#include "clipboard/clipboard_history.hpp"
#include "setup/services.hpp"
#include "sync/auto_sync.hpp"

namespace mq::setup {
namespace {

struct ClipboardHistory : ClipboardMaintenance {
  void run(db::Database& store) override { db::prepare_clipboard_history(store); }
};

// Pushes to the services' public addresses.
struct GistAutoSync : AutoSync {
  void start(lib::AppHandle& app, lib::DbState& store, lib::AutoSyncState& state) override {
    sync::start_auto_sync(sync::program_environment(app, sync::default_endpoints()), store, state);
  }
};

}  // namespace

Services program_services(Keyboard& keyboard, Statistics& statistics, Tray& tray, GlobalHotkeys& hotkeys,
                          ApplicationList& applications, CapturePreheat& capture) {
  static ClipboardHistory clipboard;
  static GistAutoSync auto_sync;
  return {keyboard, tray, hotkeys, statistics, applications, clipboard, auto_sync, capture, nullptr, std::chrono::seconds(15)};
}

}  // namespace mq::setup

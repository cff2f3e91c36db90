/*
 * Checks the command table against a hand-written list of what the front end calls, first by
 * comparing rows and then by calling the handlers. The list gives mode, state and arguments for
 * each command, and a second map overrides the mode where a command runs elsewhere than listed.
 * The service structs build what the table needs, largely from fakes, in an order where later
 * parts use earlier ones. The last test sends calls through the dispatcher with one argument
 * missing or wrong at a time, so that the declared arguments and the ones a handler really reads
 * cannot drift apart.
 */
#include <gtest/gtest.h>

#include <future>
#include <iostream>
#include <map>

#include "commands/table.hpp"
#include "fakes/capture_world.hpp"
#include "fakes/desktop.hpp"
#include "fakes/fake_clipboard.hpp"
#include "fakes/fake_foreground_window.hpp"
#include "fakes/journal_events.hpp"
#include "fakes/journal_simulator.hpp"
#include "fakes/recording_actions.hpp"
#include "fakes/recording_events.hpp"
#include "fakes/recording_pointer.hpp"
#include "fakes/recording_window_ops.hpp"
#include "fakes/recording_windows.hpp"
#include "fakes/scripted_hook.hpp"
#include "fakes/windows.hpp"
#include "fakes/recording_hotkeys.hpp"
#include "fakes/recording_tray.hpp"
#include "fakes/scripted_screen.hpp"
#include "fakes/vellum/memory_store.hpp"
#include "lib/app_handle.hpp"
#include "lib/dispatcher.hpp"
#include "records/capture.hpp"
#include "records/capture_settings.hpp"
#include "records/clipboard.hpp"
#include "records/fillin.hpp"
#include "records/library.hpp"
#include "records/settings.hpp"

namespace mq::commands {
namespace {

using lib::ArgSpec;
using lib::ArgType;
using lib::Mode;
using lib::StateParam;
using records::Value;

// One expected row. The name is a view, which is fine for the string literals used below but would
// dangle if it were built from a temporary string. State and arguments are compared as vectors, so
// their order counts.
struct Listed {
  std::string_view name;
  Mode mode;
  std::vector<StateParam> state;
  std::vector<ArgSpec> args;
};

// The program's 201 commands as the front end calls them: mode, state and
// arguments in the order they are read.
const std::vector<Listed>& listed_commands() {
  using M = Mode;
  using S = StateParam;
  using namespace lib::args;
  // Built on the first call and kept for the whole run, so callers may hold pointers to rows and
  // views of their names. An argument wrapped in optional may be left out of a call; the others
  // must be there.
  static const std::vector<Listed> rows = {
    {"add_sync_log", M::Sync, {S::Db}, {text("action"), text("status"), text("message"), optional(record("details", "SyncLogDetails"))}},
    {"auto_scroll_capture", M::Sync, {S::App}, {record("config", "ScrollCaptureConfig")}},
    {"cancel_fillin", M::Sync, {S::App}, {text("requestId")}},
    {"cancel_gif_recording", M::Async, {}, {}},
    {"capture_and_crop", M::Sync, {S::App}, {record("region", "Region")}},
    {"capture_fullscreen", M::Sync, {S::App}, {}},
    {"capture_monitor", M::Sync, {S::App}, {u32("monitorId")}},
    {"capture_region", M::Sync, {S::App}, {record("region", "Region")}},
    {"capture_window", M::Sync, {S::App}, {u32("windowId")}},
    {"check_accessibility", M::Sync, {}, {}},
    {"check_automation_permission", M::Sync, {}, {}},
    {"check_executable", M::Sync, {}, {text("path")}},
    {"check_for_update", M::Async, {S::App}, {}},
    {"check_screen_capture_permission", M::Sync, {}, {}},
    {"cleanup_clipboard_history", M::Async, {S::Db}, {optional(u32("maxCount")), optional(u32("maxDays"))}},
    {"clear_clipboard_history", M::Async, {S::Db}, {}},
    {"clear_sync_logs", M::Sync, {S::Db}, {}},
    {"close_capture_window", M::Sync, {S::App}, {optional(flag("restore")), optional(text("framePath"))}},
    {"close_editor_window", M::Sync, {S::App}, {text("label")}},
    {"close_pin_window", M::Sync, {S::App}, {text("label")}},
    {"close_toast", M::Sync, {S::App}, {}},
    {"cloud_pull", M::Async, {S::Db}, {}},
    {"cloud_push", M::Async, {S::Db}, {}},
    {"cloud_sync", M::Async, {S::Db}, {}},
    {"copy_screenshot_to_clipboard", M::Sync, {}, {text("base64")}},
    {"copy_snippet", M::Sync, {S::Db}, {text("key")}},
    {"create_editor_window", M::Async, {S::App}, {text("imagePath"), u32("width"), u32("height"), optional(i32("x")), optional(i32("y"))}},
    {"create_file", M::Sync, {S::Db}, {text("snippetKey"), record("file", "FileInput")}},
    {"create_group", M::Sync, {S::Db}, {text("title"), text("superKey")}},
    {"create_pin_window", M::Async, {S::App}, {text("imagePath"), u32("width"), u32("height"), optional(i32("x")), optional(i32("y")), optional(text("originalPath"))}},
    {"create_root_group", M::Sync, {S::Db}, {}},
    {"create_snippet", M::Sync, {S::Db}, {text("rawSnippet"), text("groupId")}},
    {"db_delete", M::Sync, {S::Db}, {text("key")}},
    {"db_get", M::Sync, {S::Db}, {text("key")}},
    {"db_put", M::Sync, {S::Db}, {text("key"), text("value")}},
    {"delete_all_data", M::Sync, {S::Db}, {}},
    {"delete_clipboard_item", M::Async, {S::Db}, {text("id")}},
    {"delete_file_from_snippet", M::Sync, {S::Db}, {text("snippetKey"), text("fileKey")}},
    {"delete_group", M::Sync, {S::Db}, {text("key")}},
    {"delete_remote_backup", M::Async, {S::Db}, {}},
    {"delete_snippet", M::Sync, {S::Db}, {text("key")}},
    {"download_and_install_update", M::Async, {S::App}, {}},
    {"download_backup", M::Async, {S::Db}, {}},
    {"download_ocr_models", M::Async, {S::Db}, {}},
    {"download_update", M::Async, {S::App}, {}},
    {"exchange_gitee_code", M::Async, {S::Db}, {text("code")}},
    {"exchange_github_code", M::Async, {S::Db}, {text("code")}},
    {"expand_text", M::Sync, {}, {u64("abbrLen"), text("replacement"), flag("useClipboard")}},
    {"extract_text_from_file", M::Async, {S::Db}, {text("path"), optional(text_list("languages"))}},
    {"extract_text_from_image", M::Async, {S::Db}, {text("base64"), optional(text_list("languages"))}},
    {"find_duplicate_clipboard", M::Async, {S::Db}, {text("value")}},
    {"finish_toast", M::Sync, {S::App}, {}},
    {"get_app_list", M::Sync, {}, {}},
    {"get_auto_sync_status", M::Sync, {S::State}, {}},
    {"get_background_thumbnail_path", M::Sync, {}, {record("config", "BackgroundConfig"), u32("size")}},
    {"get_capture_config", M::Sync, {S::Db}, {}},
    {"get_clipboard_config", M::Async, {S::Db}, {}},
    {"get_clipboard_count", M::Async, {S::Db}, {optional(text("group")), optional(flag("favoritesOnly")), optional(text("query"))}},
    {"get_clipboard_history", M::Async, {S::Db}, {optional(u64("limit")), optional(u64("offset")), optional(text("group")), optional(flag("favoritesOnly"))}},
    {"get_cloud_user", M::Async, {S::Db}, {}},
    {"get_config", M::Sync, {S::Db}, {}},
    {"get_cpu_arch", M::Sync, {}, {}},
    {"get_current_version", M::Sync, {S::App}, {}},
    {"get_file", M::Sync, {S::Db}, {text("key")}},
    {"get_files", M::Sync, {S::Db}, {}},
    {"get_files_by_snippet", M::Sync, {S::Db}, {text_list("fileKeys")}},
    {"get_gif_recording_status", M::Sync, {}, {}},
    {"get_group", M::Sync, {S::Db}, {text("key")}},
    {"get_groups", M::Sync, {S::Db}, {}},
    {"get_last_expanded", M::Sync, {}, {}},
    {"get_local_dir", M::Sync, {}, {}},
    {"get_machine_id", M::Sync, {}, {}},
    {"get_monitors", M::Sync, {}, {}},
    {"get_ocr_models_dir", M::Sync, {}, {}},
    {"get_path_info", M::Sync, {}, {}},
    {"get_pixel_color", M::Sync, {}, {}},
    {"get_preset_runtimes", M::Sync, {}, {}},
    {"get_remote_metadata", M::Async, {S::Db}, {}},
    {"get_root_group", M::Sync, {S::Db}, {}},
    {"get_setup_status", M::Sync, {}, {}},
    {"get_snippet", M::Sync, {S::Db}, {text("key")}},
    {"get_snippets", M::Sync, {S::Db}, {}},
    {"get_sync_logs", M::Sync, {S::Db}, {optional(u64("limit"))}},
    {"get_system_theme", M::Sync, {}, {}},
    {"get_toast_state", M::Sync, {}, {}},
    {"get_triggers", M::Sync, {S::Db}, {}},
    {"get_usage_stats", M::Sync, {S::Db}, {}},
    {"get_windows", M::Async, {}, {}},
    {"health_check", M::Sync, {S::Db}, {}},
    {"hide_capture_window", M::Sync, {S::App}, {}},
    {"hide_clipboard_window", M::Async, {S::App, S::Db}, {}},
    {"init_keyboard", M::Sync, {}, {}},
    {"insert_clipboard_item", M::Async, {S::Db}, {record("item", "ClipboardItem")}},
    {"is_keyboard_running", M::Sync, {}, {}},
    {"is_paddle_ocr_supported", M::Sync, {}, {}},
    {"move_group", M::Sync, {S::Db}, {text("key"), text("targetGroupKey")}},
    {"move_snippet", M::Sync, {S::Db}, {text("key"), text("targetGroupKey")}},
    {"notify_data_change", M::Sync, {}, {}},
    {"open_automation_settings", M::Sync, {}, {}},
    {"open_gitee_oauth", M::Sync, {S::App}, {}},
    {"open_github_oauth", M::Sync, {S::App}, {}},
    {"open_local_dir", M::Sync, {}, {}},
    {"open_ocr_models_dir", M::Sync, {}, {}},
    {"open_screen_capture_settings", M::Sync, {}, {}},
    {"paste_clipboard", M::Async, {}, {}},
    {"prepare_capture_window", M::Sync, {S::App}, {optional(flag("restore"))}},
    {"quick_capture_copy", M::Sync, {S::App}, {record("region", "Region")}},
    {"read_image_as_png_base64", M::Sync, {}, {text("path")}},
    {"read_image_thumbnail", M::Sync, {}, {text("path"), u32("maxSize")}},
    {"refresh_app_cache", M::Sync, {}, {}},
    {"reorder_group_children", M::Sync, {S::Db}, {text("groupKey"), text_list("childrenKeys")}},
    {"reorder_snippet_files", M::Sync, {S::Db}, {text("snippetKey"), text_list("fileKeys")}},
    {"request_accessibility", M::Sync, {}, {}},
    {"reset_app", M::Sync, {}, {}},
    {"reset_triggers", M::Sync, {S::Db}, {}},
    {"reset_usage_stats", M::Sync, {S::Db}, {}},
    {"resolve_webdav_conflict", M::Async, {S::Db}, {record("resolution", "ConflictResolution")}},
    {"restart_app", M::Sync, {S::App}, {}},
    {"restart_auto_sync", M::Async, {S::App, S::Db, S::State}, {}},
    {"retry_keyboard_init", M::Sync, {S::App}, {}},
    {"run_and_toggle_clipboard_window", M::Async, {S::App}, {}},
    {"run_and_toggle_search_window", M::Sync, {S::App, S::Db}, {text("fileKey")}},
    {"run_applescript", M::Sync, {}, {text("content"), optional(text("clipboard"))}},
    {"run_code", M::Sync, {}, {text("env"), text("content"), optional(text("clipboard")), optional(text("selection"))}},
    {"run_code_with_runtimes", M::Sync, {S::Db}, {text("env"), text("content"), optional(text("clipboard")), optional(text("selection"))}},
    {"run_copy_only", M::Sync, {S::App, S::Db}, {text("fileKey")}},
    {"run_file", M::Sync, {S::Db}, {text("fileKey"), optional(text("clipboard")), optional(text("selection"))}},
    {"run_javascript", M::Sync, {}, {text("content"), optional(text("clipboard"))}},
    {"run_powershell", M::Sync, {}, {text("content"), optional(text("clipboard"))}},
    {"run_python", M::Sync, {}, {text("content"), optional(text("clipboard"))}},
    {"run_shell", M::Sync, {}, {text("content"), optional(text("clipboard"))}},
    {"save_code_image", M::Sync, {}, {text("base64"), u32("width"), u32("height")}},
    {"save_file_dialog", M::Sync, {}, {text("defaultName"), text("content"), text("filterName"), text_list("extensions")}},
    {"save_screenshot", M::Sync, {}, {text("srcPath"), text("destPath"), optional(text("format"))}},
    {"save_screenshot_base64", M::Sync, {}, {text("base64"), text("destPath")}},
    {"save_temp_screenshot_base64", M::Sync, {}, {text("base64")}},
    {"search_clipboard_history", M::Async, {S::Db}, {text("query"), optional(u64("limit")), optional(u64("offset"))}},
    {"search_files", M::Sync, {S::Db}, {text("keyword")}},
    {"search_snippets", M::Sync, {S::Db}, {text("keyword"), optional(record("filter", "SearchFilter"))}},
    {"set_account_type", M::Sync, {S::Db}, {text("accountType")}},
    {"set_auto_sync", M::Sync, {S::Db}, {flag("autoSync")}},
    {"set_auto_sync_second", M::Sync, {S::Db}, {i32("seconds")}},
    {"set_autostart", M::Sync, {S::Db}, {flag("autostart")}},
    {"set_capture_config", M::Sync, {S::Db}, {record("config", "CaptureConfig")}},
    {"set_capture_hotkey", M::Sync, {S::App, S::Db}, {text("hotkey")}},
    {"set_clipboard_config", M::Async, {S::App, S::Db}, {record("config", "ClipboardConfig")}},
    {"set_config", M::Sync, {S::Db}, {record("config", "Config")}},
    {"set_create_from_clipboard_hotkey", M::Sync, {S::App, S::Db}, {text("hotkey")}},
    {"set_create_snippet_hotkey", M::Sync, {S::App, S::Db}, {text("hotkey")}},
    {"set_daily_goal", M::Sync, {S::Db}, {u32("goal")}},
    {"set_edit_last_expanded_hotkey", M::Sync, {S::App, S::Db}, {text("hotkey")}},
    {"set_editor_window_menu", M::Sync, {S::App}, {text("label")}},
    {"set_enable_need_trigger_key", M::Sync, {S::Db}, {flag("enable")}},
    {"set_enable_shortcut", M::Sync, {S::Db}, {flag("enable")}},
    {"set_enable_sound", M::Sync, {S::Db}, {flag("enable")}},
    {"set_gitee_token", M::Sync, {S::Db}, {text("token")}},
    {"set_github_token", M::Sync, {S::Db}, {text("token")}},
    {"set_language", M::Sync, {S::App, S::Db}, {text("language")}},
    {"set_minimize", M::Sync, {S::Db}, {flag("minimize")}},
    {"set_pin_window_always_on_top", M::Async, {S::App}, {text("label"), flag("alwaysOnTop")}},
    {"set_reexpand_last_hotkey", M::Sync, {S::App, S::Db}, {text("hotkey")}},
    {"set_search_window_height", M::Sync, {S::App}, {u64("resultCount")}},
    {"set_toggle_app_hotkey", M::Sync, {S::App, S::Db}, {text("hotkey")}},
    {"set_toggle_clipboard_hotkey", M::Sync, {S::App, S::Db}, {text("hotkey")}},
    {"set_toggle_main_window_hotkey", M::Sync, {S::App, S::Db}, {text("hotkey")}},
    {"set_toggle_search_hotkey", M::Sync, {S::App, S::Db}, {text("hotkey")}},
    {"set_trigger_keys", M::Sync, {S::Db}, {text_list("keys")}},
    {"set_trigger_match_type", M::Sync, {S::Db}, {text("matchType")}},
    {"set_webdav_config", M::Sync, {S::Db}, {text("url"), text("username"), text("password"), flag("enabled"), text("backupPath")}},
    {"show_capture_window", M::Sync, {S::App}, {}},
    {"show_open_image_dialog", M::Sync, {}, {}},
    {"show_save_dialog", M::Sync, {}, {text("defaultName")}},
    {"show_toast", M::Async, {S::App}, {text("action")}},
    {"start_capture", M::Async, {S::App}, {}},
    {"start_color_picker", M::Sync, {S::App}, {}},
    {"start_gif_recording", M::Sync, {}, {record("config", "RecordingConfig")}},
    {"start_keyboard_listener", M::Sync, {}, {}},
    {"start_sync", M::Async, {S::Db}, {}},
    {"stop_color_picker", M::Sync, {}, {}},
    {"stop_gif_recording", M::Async, {S::App}, {}},
    {"stop_keyboard_listener", M::Sync, {}, {}},
    {"submit_fillin", M::Sync, {S::App, S::Db}, {text("requestId"), record_list("variables", "FillInVariable")}},
    {"submit_fillin_copy_only", M::Sync, {S::App, S::Db}, {text("requestId"), record_list("variables", "FillInVariable")}},
    {"take_store_notice", M::Sync, {}, {}},
    {"test_cloud_connection", M::Async, {S::Db}, {}},
    {"test_custom_runtime", M::Sync, {}, {record("runtime", "CustomRuntime")}},
    {"test_webdav_connection", M::Async, {S::Db}, {}},
    {"toggle_gif_recording_pause", M::Sync, {}, {}},
    {"toggle_search_window", M::Sync, {S::App}, {}},
    {"type_text", M::Sync, {}, {text("text")}},
    {"update_clipboard_item", M::Async, {S::Db}, {text("id"), optional(flag("favorite")), optional(text("note")), optional(flag("updateTime")), optional(text("value")), optional(text("search"))}},
    {"update_file", M::Sync, {S::Db}, {text("key"), record("file", "File")}},
    {"update_group_description", M::Sync, {S::Db}, {text("key"), text("description")}},
    {"update_group_expand_in", M::Sync, {S::Db}, {text("key"), record("expandIn", "ExpandIn")}},
    {"update_group_expand_when", M::Sync, {S::Db}, {text("key"), text("expandWhen")}},
    {"update_group_prefix", M::Sync, {S::Db}, {text("key"), text("prefix")}},
    {"update_group_sync_enabled", M::Sync, {S::Db}, {text("key"), flag("syncEnabled")}},
    {"update_group_title", M::Sync, {S::Db}, {text("key"), text("title")}},
    {"update_snippet_description", M::Sync, {S::Db}, {text("key"), text("description")}},
    {"upload_backup", M::Async, {S::Db}, {}},
    {"write_frontend_error", M::Sync, {}, {text("error")}},
  };
  return rows;
}

// Where a row deliberately runs elsewhere than listed, and why.
const std::map<std::string_view, Mode> kModeChanges = {
    // Seconds of waits, grabs and scrolling: the main thread would freeze every window.
    {"auto_scroll_capture", Mode::Async},
    // Waits for the store's users, which may wait for the main thread.
    {"reset_app", Mode::Async},
    // Start a child process and wait for it without a time limit.
    {"run_python", Mode::Async},
    {"run_javascript", Mode::Async},
    {"run_powershell", Mode::Async},
    {"run_shell", Mode::Async},
    {"check_executable", Mode::Async},
    {"test_custom_runtime", Mode::Async},
    {"run_code", Mode::Async},
    {"run_code_with_runtimes", Mode::Async},
    {"run_file", Mode::Async},
};

// The expansion engine's parts over fakes.
struct ExpansionFakes {
  // Members are initialised in the order they are declared, and most parts below are built from
  // earlier ones. Moving a member above something it uses would hand over an object that does not
  // exist yet.
  fakes::VirtualClock clock;
  // Shared by the simulator, the window and event fakes and the executor, so what they record ends
  // up in one sequence.
  fakes::Journal journal{clock};
  fakes::JournalSimulator simulator{journal};
  // A real input object over the simulated keyboard, so no key press reaches the machine that runs
  // the tests.
  keyboard::Input input{simulator, clock};
  fakes::FakeClipboard clipboard;
  // Wraps the fake clipboard. Both are handed out further down: the keyboard and fill-in groups
  // get this wrapper, the clipboard window gets the fake itself.
  keyboard::ClipboardAccess clipboard_access{clipboard};
  fakes::ScriptedHook hook;
  fakes::RecordingWindowOps windows{journal};
  fakes::JournalEvents events{journal};
  fakes::RecordingLastWindow last_window{journal};
  // Takes the journal by address, so the journal has to stay in place for as long as the executor
  // is used.
  fakes::RecordingActions executor{&journal};
  // Uses the same last-window fake that the fill-in, search and clipboard-window groups get, so
  // they all see one remembered window.
  fillin::FillInRequests requests{last_window, clock};
  // One buffer for two users: the trigger check and the listener both get this object and have to
  // see the same typed text.
  keyboard::TypedText typed;
  fakes::FakeForegroundWindow foreground;
  keyboard::TriggerCheck trigger{typed, foreground, executor, clock};
  // The inner braces fill a single argument that bundles the five parts, and the outer ones call
  // the constructor.
  keyboard::Listener listener{{hook, windows, events, typed, trigger}};
  // The one part here that runs on the system's local clock instead of the virtual one.
  stats::StatsWorker stats{expansion::system_local_clock()};
  hotkey::LastExpandedSlot last_expanded;
  // Groups the parts above by the commands that need them, so it has to stay last. The window fake
  // and the executor appear in more than one group on purpose: those commands act on the same
  // objects.
  ExpansionCommandServices services{.keyboard = {input, clipboard_access, hook, listener, events},
                                    .fillin = {windows, last_window, requests, clipboard_access, executor},
                                    .search = {windows, last_window, executor},
                                    .clipboard_window = {windows, last_window, input, clipboard, clock},
                                    .stats = stats,
                                    .last_expanded = last_expanded};
};

// The capture parts over a scripted screen.
struct CaptureFakes {
  // Held by a shared pointer because the grabber gets it too; a test can script the screen here
  // and the grabber sees the change.
  std::shared_ptr<fakes::ScriptedScreen> screen = std::make_shared<fakes::ScriptedScreen>();
  // The last argument receives work to be run elsewhere and drops it, so anything the grabber
  // passes to it does not happen in these tests.
  std::shared_ptr<screen_grabber::ScreenGrabber> grabber =
      screen_grabber::ScreenGrabber::create(screen, base::system_clock(), [](std::function<void()>) {});
  capture::Session session;
  // Shares the grabber with the capture services, so both look at the same scripted screen.
  capture::ColorPicker picker{grabber, base::system_clock()};
  // Supplies the environment that the next two members dereference while they are being built, so
  // it must come before them.
  fakes::CaptureWorld world;
  capture::RunTimeWindows run_time{*world.env};
  // Gets the same run-time windows object that the services hold, so recording commands and window
  // commands agree on what is open.
  capture::GifRecorder gif{*world.env, run_time};
  fakes::RecordingPointer pointer;
  // The environment is passed as the pointer itself and the grabber as the object behind its
  // pointer; the order is the one CaptureCommandServices expects.
  CaptureCommandServices services{*grabber, session, picker, world.env, run_time, gif, pointer};
};

// Everything command_table asks for, in one object that a test creates as a local. It has to
// outlive the table and the dispatcher made from it. Because some parts hold the addresses of
// others, create it in place and do not copy it.
struct Services {
  lib::SharedState state;
  fakes::FakeTheme theme;
  fakes::FakeSaveDialog save_dialog;
  fakes::FakeOpenDialog open_dialog;
  fakes::FakeFileManager file_manager;
  fakes::RecordingHotkeys hotkeys;
  fakes::RecordingTray tray;
  // Built with its defaults. That starts no program here, because the calls made in this file to
  // commands with arguments stop while those arguments are read.
  expansion::CodeRunner code_runner;
  toast::Toasts toasts;
  ExpansionFakes expansion;
  // Both callbacks answer with an error, so code that got as far as asking for an updater or a
  // restart would receive a failure text and the test process would keep running.
  UpdateServices updates{.make_updater = [] { return base::unexpected(std::string("no updates in this test")); },
                         .version = "5.3.2",
                         .restart = [] { return base::unexpected(std::string("no restart in this test")); }};
  // The listing gets empty search folders and the cache path lies under a folder that is not
  // expected to exist, so the applications installed on the test machine do not matter.
  std::shared_ptr<applications::AppList> apps = applications::AppList::create(
      std::make_unique<applications::XdgListing>([] { return applications::SearchFolders{}; }),
      "/nonexistent/app_cache.json");
  // Uses the real system launcher, but opens folders through the fake file manager declared above.
  OcrServices ocr{ocr::program_engines(platform::system_launcher()), file_manager};
  CaptureFakes capture;
  // The arguments are positional, so a service added to CommandServices needs its place here too.
  // The two nested structs contribute their own services member, not themselves.
  CommandServices services{state,  theme,   save_dialog,        open_dialog, file_manager, hotkeys, tray, code_runner,
                           toasts, expansion.services, updates, *apps,        ocr,     capture.services};
};

// Guards the list itself against a row lost or added by accident, since the other tests take it as
// the truth.
TEST(CommandTableTest, TheListHoldsThe201Commands) {
  const auto& rows = listed_commands();
  EXPECT_EQ(rows.size(), 201u);
  // Counts modes as listed, before the overrides: 158 synchronous and 43 asynchronous. The 11
  // overrides all turn a synchronous row into an asynchronous one, so a complete table would hold
  // 147 and 54.
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const Listed& r) { return r.mode == Mode::Sync; }), 158);
  for (const auto& row : rows) {
    // The bounds are the lengths that occur: db_get has 6 characters and
    // set_create_from_clipboard_hotkey has 32. A longer or shorter new name needs a new bound.
    EXPECT_GE(row.name.size(), 6u) << row.name;
    EXPECT_LE(row.name.size(), 32u) << row.name;
  }
}

// The two directions are treated differently. A registered row that is unknown or differs from the
// list fails the test, while a listed command that is not registered is merely printed.
TEST(CommandTableTest, RegisteredRowsAreAsListed) {
  // Declared before the table, so it is destroyed after it.
  Services s;
  const lib::CommandTable table = command_table(s.services);
  std::map<std::string_view, const Listed*> listed;
  // Stores pointers into the static list, which stay valid because its rows do not change. If a
  // name were listed twice, the later row would win.
  for (const auto& row : listed_commands()) listed[row.name] = &row;

  for (const auto& row : table.rows()) {
    SCOPED_TRACE(row->name);
    const auto it = listed.find(row->name);
    // Has to be an ASSERT: the next line dereferences the iterator, which would be invalid for an
    // unknown name.
    ASSERT_NE(it, listed.end()) << "not a command of the front end";
    const Listed& expected = *it->second;
    const auto change = kModeChanges.find(row->name);
    // An override replaces the listed mode. For run_shell the list says Sync, but the row must say
    // Async; get_config has no override and must be Sync as listed.
    EXPECT_EQ(row->mode, change == kModeChanges.end() ? expected.mode : change->second);
    EXPECT_EQ(row->state, expected.state);
    EXPECT_EQ(row->args, expected.args);
  }

  // Collects the names for the printed report and feeds no expectation.
  std::string missing;
  int count = 0;
  for (const auto& row : listed_commands()) {
    if (table.find(row.name)) continue;
    // Starts a new line before every sixth name: counts 0, 6 and 12 put a line break in front, the
    // others a space. The counter goes up in the same expression, so after the loop it holds the
    // number of missing commands.
    missing += (count++ % 6 == 0 ? "\n  " : " ") + std::string(row.name);
  }
  std::cout << "Registered " << table.rows().size() << " of " << listed_commands().size() << " commands; not registered yet (" << count
            << "):" << missing << "\n";
}

// A value of the type that its reader takes.
Value valid_value(const ArgSpec& spec) {
  // One sample for each record name used in the list, converted once. The variable hides nothing
  // in its own initialiser, because a name in front of :: is looked up among namespaces and types,
  // not variables. ConflictResolution travels as a plain string, so its sample is text and not an
  // object. A new record type in a row needs an entry here.
  static const std::map<std::string_view, Value> records = {
      {"ExpandIn", records::to_value(records::ExpandIn{"*", {}})},
      {"FileInput", records::to_value(records::FileInput{})},
      {"File", records::to_value(records::File{})},
      {"SearchFilter", records::to_value(records::SearchFilter{})},
      {"Config", records::to_value(records::Config::make_default([] { return std::string("id"); }))},
      {"CaptureConfig", records::to_value(records::CaptureConfig{})},
      {"CustomRuntime", records::to_value(records::CustomRuntime{})},
      {"ClipboardItem", records::to_value(records::ClipboardItem{})},
      {"ClipboardConfig", records::to_value(records::ClipboardConfig{})},
      {"FillInVariable", records::to_value(records::FillInVariable{})},
      {"Region", records::to_value(records::Region{})},
      {"RecordingConfig", records::to_value(records::RecordingConfig{})},
      {"ScrollCaptureConfig", records::to_value(records::ScrollCaptureConfig{})},
      {"BackgroundConfig", records::to_value(records::BackgroundConfig{})},
      {"ConflictResolution", "keepLocal"},
      {"SyncLogDetails", records::to_value(records::SyncLogDetails{})},
  };
  // The value has to pass the reader, because it stays in the arguments while the later ones are
  // tested. If it were refused, the next call would fail on the wrong key.
  switch (spec.type) {
    case ArgType::Text: return "x";
    case ArgType::Flag: return true;
    case ArgType::U32:
    case ArgType::U64:
    // 1 lies in the range of all three integer types, so they can share a value.
    case ArgType::I32: return 1;
    case ArgType::TextList: return Value::array({"x"});
    case ArgType::Record:
    case ArgType::RecordList: {
      const auto it = records.find(spec.record);
      // Stops the test with the record's name. A silent null would turn up later as a confusing
      // refusal of some other argument.
      if (it == records.end()) throw std::runtime_error("no sample of the record " + std::string(spec.record));
      // A list of records is tested with a single element, the same sample that a lone record
      // gets.
      return spec.type == ArgType::Record ? it->second : Value::array({it->second});
    }
  }
  // Reached for an ArgType without a case above.
  return nullptr;
}

// A value that its reader refuses.
Value invalid_value(const ArgSpec& spec) {
  // Each value is wrong in one clear way, so that the refusal can be pinned to this argument.
  switch (spec.type) {
    case ArgType::Text: return 1;
    case ArgType::Flag: return "x";
    case ArgType::U32:
    // A negative number is a valid integer but lies outside both unsigned types, so this tests the
    // range and not the kind of value.
    case ArgType::U64: return -1;
    // This is 2 to the power of 31, one more than the largest 32-bit signed integer, 2147483647. A
    // reader that narrowed the number without a check would let it through as a negative value.
    case ArgType::I32: return 2147483648u;
    // The first element is fine and the second is not, so a reader that looked at the first one
    // alone would be caught.
    case ArgType::TextList: return Value::array({"x", 1});
    case ArgType::Record:
    // A boolean is neither an object nor an array, so it suits the single record and the list
    // alike.
    case ArgType::RecordList: return true;
  }
  return nullptr;
}

// Calls every registered row with its arguments cut short or spoilt, one at
// a time and in order: each call must fail on exactly that argument, before
// the handler does anything.
TEST(CommandTableTest, HandlersReadTheArgumentsTheirRowsList) {
  // Lives longer than the table and the dispatcher below, which both work on its members.
  Services s;
  const lib::CommandTable table = command_table(s.services);
  lib::Runtime runtime(2);
  lib::Dispatcher dispatcher(table, s.state, runtime);
  // The database, the auto-sync state and the app handle are put in place before the first call.
  // The expected answers are argument errors, so a call must not be able to fail earlier because
  // some state is absent.
  s.state.db.manage(std::make_shared<db::Database>(vellum::memory::open(), nullptr));
  s.state.manage_auto_sync(std::make_shared<lib::AutoSyncState>());
  fakes::FakeWindows windows;
  fakes::RecordingEvents events;
  fakes::FakeMonitors monitors;
  // The handle is built from the locals above it, so they have to exist first and stay until the
  // last call has been answered.
  lib::AppHandle app{windows, events, runtime, monitors};
  // The state receives the address of a local, so the handle must remain in scope while commands
  // are dispatched.
  s.state.app = &app;

  // Makes synchronous and asynchronous rows look alike to the loop: it sends one command and
  // returns its answer once that has arrived.
  const auto call = [&](std::string_view name, records::CommandArgs args) {
    // The callback writes to this local by reference. Waiting for the future before returning
    // keeps it alive long enough, and a second answer to the same call would make set_value throw.
    std::promise<lib::CommandResult> answer;
    // The result of dispatch tells whether the command was accepted; what the handler answered
    // arrives through the callback.
    EXPECT_TRUE(dispatcher.dispatch(name, std::move(args), [&](lib::CommandResult r) { answer.set_value(r); }));
    return answer.get_future().get();
  };
  // The common start of an argument error. For get_file and key it gives: invalid args `key` for
  // command `get_file`: with a space at the end, after which the reason follows.
  const auto prefix = [](std::string_view name, std::string_view key) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(name) + "`: ";
  };

  for (const auto& row : table.rows()) {
    SCOPED_TRACE(row->name);
    // With no arguments there is nothing to refuse, so a call would go through and do the
    // command's real work.
    if (row->args.empty()) continue;
    // Sends raw bytes where an object of named arguments belongs. The first argument is the one to
    // be named in the error, even when it is optional, as in get_sync_logs.
    const auto bytes = call(row->name, records::CommandArgs::bytes_payload());
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), prefix(row->name, row->args[0].key) +
                                 records::bytes_payload_text(row->name, row->args[0].key));
    // Grows by one valid argument per round. For create_group, the first round sends an empty
    // object and then a title of 1. The second sends the title "x" alone, then adds a superKey of
    // 1. The complete set is never sent, because it would run the handler.
    Value args = Value::object();
    for (const ArgSpec& spec : row->args) {
      SCOPED_TRACE(spec.key);
      // Leaving out an optional argument is allowed, so such a call could succeed and reach the
      // handler. For those, just the wrong value is tried.
      if (!spec.optional) {
        const auto missing = call(row->name, records::CommandArgs(args));
        // An ASSERT, because the error text exists only when the call failed. It also ends the
        // test at once if a handler ran with incomplete arguments.
        ASSERT_FALSE(missing);
        // Later arguments are absent as well, so naming this key shows that the handler reads its
        // arguments in the order of the row.
        EXPECT_EQ(missing.error(), prefix(row->name, spec.key) + records::missing_key_text(row->name, spec.key));
      }
      // A copy, so the wrong value does not stay behind for the next round.
      Value spoilt = args;
      spoilt[std::string(spec.key)] = invalid_value(spec);
      const auto refused = call(row->name, records::CommandArgs(spoilt));
      ASSERT_FALSE(refused);
      // Compares the start alone, because the reason after it depends on the type and the value.
      EXPECT_TRUE(refused.error().starts_with(prefix(row->name, spec.key))) << refused.error();
      // Moves the handler past this argument, so the next round fails on the following one.
      args[std::string(spec.key)] = valid_value(spec);
    }
  }
}

}  // namespace
}  // namespace mq::commands

/*
 * Shows and sizes the search window, and hands a chosen file to the keyboard executor. Both run
 * commands first load the file and settings through load_chosen, then hide the window, and last
 * send an action that owns the loaded data.
 */
#include "commands/search.hpp"

#include "base/log.hpp"

namespace mq::commands {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::commands::search";
// The longest the calling thread waits for the focus, one second.
constexpr std::chrono::milliseconds kFocusWait{1000};

// Holds its own file and settings, so they can be moved into an action that outlives the command.
struct Chosen {
  records::File file;
  records::Config config;
};

// The file under the command's "fileKey" and the settings.
base::Result<Chosen, std::string> load_chosen(db::Database& db, const records::CommandArgs& args,
                                              std::string_view command) {
  MQ_TRY(auto file_key, records::arg<std::string>(args, command, "fileKey"));
  MQ_INFO(kTarget, "[Command] {}: {}", command, file_key);
  auto file = db.get_file(file_key);
  if (!file) return base::unexpected(file.error().to_string());
  // The outer result tells of a store failure, the inner optional of an absent key; both are ruled
  // out before the double dereference below.
  if (!*file) return base::unexpected("File not found: " + file_key);
  auto config = db.get_config();
  if (!config) return base::unexpected(config.error().to_string());
  return Chosen{std::move(**file), std::move(*config)};
}

// A missing window is skipped and a failed hide ignored, so neither stops the chosen file from
// being sent.
void hide_search_window(window::search::WindowOps& windows) {
  if (windows.has_window(window::search::kSearchLabel)) (void)windows.hide(window::search::kSearchLabel);
}

}  // namespace

CommandResult toggle_search_window(SearchCommandServices& services, const records::CommandArgs&) {
  MQ_DEBUG(kTarget, "[Command] toggle_search_window called");
  window::search::toggle(services.windows, services.last_window);
  return std::string("null");
}

CommandResult set_search_window_height(SearchCommandServices& services, const records::CommandArgs& args) {
  MQ_TRY(auto count, records::arg<std::uint64_t>(args, "set_search_window_height", "resultCount"));
  MQ_DEBUG(kTarget, "[Command] set_search_window_height: {}", count);
  window::search::set_height(services.windows, count);
  return std::string("null");
}

CommandResult run_and_toggle_search_window(db::Database& db, SearchCommandServices& services,
                                           const records::CommandArgs& args) {
  MQ_TRY(auto chosen, load_chosen(db, args, "run_and_toggle_search_window"));
  hide_search_window(services.windows);
  services.windows.flush();
  (void)services.last_window.restore_focus_and_wait(kFocusWait);
  // Sent even if the focus did not come back in time, as the wait's result is discarded. The moves
  // empty chosen, so nothing may read it afterwards.
  services.executor.send_action(keyboard::Direct{std::move(chosen.file), std::move(chosen.config)});
  return std::string("null");
}

CommandResult run_copy_only(db::Database& db, SearchCommandServices& services, const records::CommandArgs& args) {
  MQ_TRY(auto chosen, load_chosen(db, args, "run_copy_only"));
  hide_search_window(services.windows);
  // No flush comes before this, since the thread does not block here on a focus wait.
  services.executor.send_action(keyboard::CopyOnly{std::move(chosen.file), std::move(chosen.config)});
  return std::string("null");
}

}  // namespace mq::commands

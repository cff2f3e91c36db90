#include "commands/search.hpp"

#include "base/log.hpp"

namespace mq::commands {
namespace {
constexpr std::string_view kTarget = "mirabelquill_lib::commands::search";
}  // namespace

CommandResult toggle_search_window(window::search::WindowOps& windows, window::LastWindow& focus,
                                   const records::CommandArgs&) {
  MQ_DEBUG(kTarget, "[Command] toggle_search_window called");
  window::search::toggle(windows, focus);
  return std::string("null");
}

CommandResult set_search_window_height(window::search::WindowOps& windows, const records::CommandArgs& args) {
  MQ_TRY(auto count, records::arg<std::uint64_t>(args, "set_search_window_height", "resultCount"));
  MQ_DEBUG(kTarget, "[Command] set_search_window_height: {}", count);
  window::search::set_height(windows, count);
  return std::string("null");
}

}  // namespace mq::commands

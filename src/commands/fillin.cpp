/*
 * Answers the fill-in form: a submit turns the user's values into an insertion, a cancel drops the
 * request. Both submit commands run through one template and differ in whether focus is given back
 * and in which answer function builds the action. The pending request, found by its id, links the
 * form to the expansion that opened it, and taking it means that a second submit with the same id
 * fails.
 */
#include "commands/fillin.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "fillin/answers.hpp"

namespace mq::commands {
namespace {

using records::arg;
using records::CommandArgs;
using records::FillInVariable;

constexpr std::string_view kTarget = "mirabelquill_lib::commands::fillin";
constexpr std::string_view kWindow = "fillin";
constexpr std::chrono::milliseconds kFocusWait{1000};

// Hides the form before the focus goes back: the hide reaches the display
// server before the caller blocks on the focus.
void hide_form(window::search::WindowOps& windows) {
  // Without a form window there is nothing to hide, and the flush is skipped too.
  if (!windows.has_window(kWindow)) return;
  (void)windows.hide(kWindow);
  windows.flush();
}

// The Answer parameter lets each command pass its own function, whose result is a variant of
// executor actions.
template <class Answer>
CommandResult submit(db::Database& db, FillInCommandServices& services, const CommandArgs& args,
                     std::string_view command, bool give_focus_back, Answer answer) {
  MQ_TRY(auto request_id, arg<std::string>(args, command, "requestId"));
  MQ_TRY(auto variables, arg<std::vector<FillInVariable>>(args, command, "variables"));
  MQ_INFO(kTarget, "[FillIn] Submit {}received: request_id={}", give_focus_back ? "" : "copy-only ", request_id);
  auto config = db.get_config();
  // Settings are loaded before the request is taken, so a failed load leaves the request pending
  // and the user can submit again.
  if (!config) return base::unexpected(config.error().to_string());
  // Taken before any window changes: an answer to a request that expired or
  // was answered already leaves the form on screen with its values.
  auto pending = services.requests.take(request_id);
  if (!pending) {
    MQ_WARN(kTarget, "[FillIn] No pending FillIn found for: {}", request_id);
    return base::unexpected("No pending FillIn found for: " + request_id);
  }
  hide_form(services.windows);
  if (give_focus_back) services.last_window.restore_focus_and_wait(kFocusWait);
  // The clipboard is passed as a callable, so it is read only if the answer asks for it, and not
  // before the form is hidden.
  auto action = answer(std::move(*pending), request_id, std::move(variables), std::move(*config),
                       [&] { return services.clipboard.get_text(); });
  // The visit hands the executor the concrete action held by the variant, moved out because it is
  // not needed afterwards.
  std::visit([&](auto& a) { services.executor.send_action(std::move(a)); }, action);
  return std::string("null");
}

}  // namespace

CommandResult submit_fillin(db::Database& db, FillInCommandServices& services, const CommandArgs& args) {
  return submit(db, services, args, "submit_fillin", true, fillin::answer_fillin);
}

CommandResult submit_fillin_copy_only(db::Database& db, FillInCommandServices& services, const CommandArgs& args) {
  return submit(db, services, args, "submit_fillin_copy_only", false, fillin::answer_fillin_copy_only);
}

// Does not report whether the request was still pending: an id that is already gone also gets
// null, with the form hidden and the focus given back.
CommandResult cancel_fillin(FillInCommandServices& services, const CommandArgs& args) {
  MQ_TRY(auto request_id, arg<std::string>(args, "cancel_fillin", "requestId"));
  MQ_INFO(kTarget, "[FillIn] Cancel received: request_id={}", request_id);
  hide_form(services.windows);
  services.last_window.restore_focus();
  services.requests.cancel_pending_fillin(request_id);
  return std::string("null");
}

}  // namespace mq::commands

#include "fillin/requests.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "fillin/parser.hpp"
#include "platform/uuid.hpp"
#include "records/kit.hpp"

namespace mq::fillin {
namespace {

using records::FillInType;
using records::FillInVariable;

constexpr std::string_view kTarget = "mirabelquill_lib::keyboard::executor";
constexpr std::string_view kWindow = "fillin";

}  // namespace

bool needs_form(const std::vector<FillInVariable>& variables) {
  return std::any_of(variables.begin(), variables.end(), [](const FillInVariable& v) {
    switch (v.var_type) {
      case FillInType::Text:
      case FillInType::Area:
      case FillInType::Note:
      case FillInType::Check:
      case FillInType::Menu:
      case FillInType::Date:
        return true;
      default:
        return false;
    }
  });
}

FillInRequests::FillInRequests(window::LastWindow& last_window, base::Clock& clock, NewId new_id)
    : last_window_(last_window), clock_(clock), new_id_(new_id ? std::move(new_id) : NewId(platform::new_uuid_v4)) {}

void FillInRequests::set_app_handle(window::search::WindowOps& windows) {
  {
    std::lock_guard lock(mutex_);
    windows_ = &windows;
  }
  MQ_INFO(kTarget, "[Executor] AppHandle set");
}

bool FillInRequests::show_fillin_window(std::string_view content, std::string_view env,
                                        std::optional<records::TriggerEntry> entry, std::uint64_t erase_count,
                                        bool abbreviation_pending) {
  MQ_INFO(kTarget, "[Executor] Content contains FillIn variables, checking...");
  auto variables = parse_variables(content);
  if (!needs_form(variables)) return false;
  MQ_INFO(kTarget, "[Executor] Showing FillIn window");
  open(PendingFillIn{std::string(content), std::string(env), std::move(entry), erase_count, abbreviation_pending,
                     false, {}},
       std::move(variables));
  return true;
}

void FillInRequests::show_copy_only(std::string_view content, std::string_view env,
                                    std::vector<FillInVariable> variables) {
  MQ_INFO(kTarget, "[Executor] Showing FillIn window (copy_only mode)");
  open(PendingFillIn{std::string(content), std::string(env), std::nullopt, 0, false, true, {}}, std::move(variables));
}

void FillInRequests::open(PendingFillIn pending, std::vector<FillInVariable> variables) {
  const bool copy_only = pending.copy_only;
  const std::string_view event = copy_only ? "fillin-request-copy-only" : "fillin-request";
  prune_fillin_requests();
  records::FillInRequest request{new_id_(), pending.content, pending.env, std::move(variables)};
  window::search::WindowOps* windows;
  {
    std::lock_guard lock(mutex_);
    pending.created_at = clock_.now();
    pending_.insert_or_assign(request.request_id, std::move(pending));
    windows = windows_;
  }
  // The focus goes back to this application when the form is answered.
  if (!copy_only) last_window_.save_last_window_pid();
  if (windows == nullptr) {
    MQ_WARN(kTarget, "[Executor] AppHandle not set, cannot emit {}", event);
    return;
  }
  if (windows->has_window(kWindow)) {
    (void)windows->center(kWindow);
    (void)windows->show(kWindow);
    (void)windows->focus(kWindow);
  }
  windows->emit(event, records::write_json(request));
  MQ_INFO(kTarget, "[Executor] Emitted {}: {}", event, request.request_id);
}

std::optional<PendingFillIn> FillInRequests::take(std::string_view request_id) {
  std::lock_guard lock(mutex_);
  const auto it = pending_.find(request_id);
  if (it == pending_.end()) return std::nullopt;
  auto pending = std::move(it->second);
  pending_.erase(it);
  return pending;
}

void FillInRequests::cancel_pending_fillin(std::string_view request_id) {
  MQ_INFO(kTarget, "[Executor] Cancelling FillIn: {}", request_id);
  std::lock_guard lock(mutex_);
  if (const auto it = pending_.find(request_id); it != pending_.end()) pending_.erase(it);
}

void FillInRequests::prune_fillin_requests() {
  std::size_t removed = 0;
  {
    std::lock_guard lock(mutex_);
    const auto now = clock_.now();
    for (auto it = pending_.begin(); it != pending_.end();) {
      // A request made after this reading of the clock has a negative age.
      if (std::chrono::duration_cast<std::chrono::seconds>(now - it->second.created_at) > kRequestLifetime) {
        MQ_WARN(kTarget, "[Executor] Cleaning up expired FillIn request: {}", it->first);
        it = pending_.erase(it);
        ++removed;
      } else {
        ++it;
      }
    }
  }
  if (removed > 0) MQ_INFO(kTarget, "[Executor] Cleaned up {} expired FillIn requests", removed);
}

}  // namespace mq::fillin

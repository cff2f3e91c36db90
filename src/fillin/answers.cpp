#include "fillin/answers.hpp"

#include "base/log.hpp"
#include "fillin/parser.hpp"

namespace mq::fillin {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::keyboard::executor";

struct Rendered {
  PendingFillIn pending;
  RenderedContent content;
};

std::optional<Rendered> take_and_render(FillInRequests& requests, std::string_view request_id,
                                        std::vector<records::FillInVariable> variables,
                                        const ClipboardReader& read_clipboard) {
  auto pending = requests.take(request_id);
  if (!pending) {
    MQ_WARN(kTarget, "[Executor] No pending FillIn found for: {}", request_id);
    return std::nullopt;
  }
  fill_clipboard_variables(variables, read_clipboard());
  auto content = render_content(pending->content, variables);
  return Rendered{std::move(*pending), std::move(content)};
}

FillInCopyOnly copy_only(Rendered rendered, std::string_view request_id, records::Config config) {
  return {std::move(config), std::string(request_id), std::move(rendered.content.text),
          std::move(rendered.pending.env)};
}

}  // namespace

std::optional<FillInAction> handle_fillin_response(FillInRequests& requests, std::string_view request_id,
                                                   std::vector<records::FillInVariable> variables,
                                                   records::Config config, const ClipboardReader& read_clipboard) {
  MQ_INFO(kTarget, "[Executor] Handling FillIn response: {}", request_id);
  auto rendered = take_and_render(requests, request_id, std::move(variables), read_clipboard);
  if (!rendered) return std::nullopt;
  MQ_INFO(kTarget, "[Executor] Final content length: {}, copy_only: {}", rendered->content.text.size(),
          rendered->pending.copy_only);
  if (rendered->pending.copy_only) return copy_only(std::move(*rendered), request_id, std::move(config));

  auto& pending = rendered->pending;
  FillInComplete action;
  action.config = std::move(config);
  action.cursor_position = rendered->content.cursor_offset;
  action.request_id = std::string(request_id);
  action.content = std::move(rendered->content.text);
  action.env = std::move(pending.env);
  if (pending.entry) {
    action.abbr = pending.entry->abbr_prefix;
    action.snippet_key = pending.entry->file.super_key;
    action.file_key = pending.entry->file.key;
    action.delete_count = pending.erase_count;
  } else {
    action.abbr = "fillin";
  }
  action.abbreviation_pending = pending.abbreviation_pending;
  return action;
}

std::optional<FillInAction> handle_fillin_response_copy_only(FillInRequests& requests, std::string_view request_id,
                                                             std::vector<records::FillInVariable> variables,
                                                             records::Config config,
                                                             const ClipboardReader& read_clipboard) {
  MQ_INFO(kTarget, "[Executor] Handling FillIn response (copy-only): {}", request_id);
  auto rendered = take_and_render(requests, request_id, std::move(variables), read_clipboard);
  if (!rendered) return std::nullopt;
  MQ_INFO(kTarget, "[Executor] Final content length: {} (forced copy-only)", rendered->content.text.size());
  return copy_only(std::move(*rendered), request_id, std::move(config));
}

}  // namespace mq::fillin

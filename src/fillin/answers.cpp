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

Rendered render(PendingFillIn pending, std::vector<records::FillInVariable> variables,
                const ClipboardReader& read_clipboard) {
  fill_clipboard_variables(variables, read_clipboard());
  auto content = render_content(pending.content, variables);
  return Rendered{std::move(pending), std::move(content)};
}

FillInCopyOnly copy_only(Rendered rendered, std::string_view request_id, records::Config config) {
  return {std::move(config), std::string(request_id), std::move(rendered.content.text),
          std::move(rendered.pending.env)};
}

}  // namespace

FillInAction answer_fillin(PendingFillIn pending, std::string_view request_id,
                           std::vector<records::FillInVariable> variables, records::Config config,
                           const ClipboardReader& read_clipboard) {
  MQ_INFO(kTarget, "[Executor] Handling FillIn response: {}", request_id);
  auto rendered = render(std::move(pending), std::move(variables), read_clipboard);
  MQ_INFO(kTarget, "[Executor] Final content length: {}, copy_only: {}", rendered.content.text.size(),
          rendered.pending.copy_only);
  if (rendered.pending.copy_only) return copy_only(std::move(rendered), request_id, std::move(config));

  auto& taken = rendered.pending;
  FillInComplete action;
  action.config = std::move(config);
  action.cursor_position = rendered.content.cursor_offset;
  action.request_id = std::string(request_id);
  action.content = std::move(rendered.content.text);
  action.env = std::move(taken.env);
  if (taken.entry) {
    action.abbr = taken.entry->abbr_prefix;
    action.snippet_key = taken.entry->file.super_key;
    action.file_key = taken.entry->file.key;
    action.delete_count = taken.erase_count;
  } else {
    action.abbr = "fillin";
  }
  action.abbreviation_pending = taken.abbreviation_pending;
  return action;
}

FillInAction answer_fillin_copy_only(PendingFillIn pending, std::string_view request_id,
                                     std::vector<records::FillInVariable> variables, records::Config config,
                                     const ClipboardReader& read_clipboard) {
  MQ_INFO(kTarget, "[Executor] Handling FillIn response (copy-only): {}", request_id);
  auto rendered = render(std::move(pending), std::move(variables), read_clipboard);
  MQ_INFO(kTarget, "[Executor] Final content length: {} (forced copy-only)", rendered.content.text.size());
  return copy_only(std::move(rendered), request_id, std::move(config));
}

}  // namespace mq::fillin

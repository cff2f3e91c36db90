#include "hotkey/handlers.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "records/json_writer.hpp"

namespace mq::hotkey {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::hotkey";
constexpr std::string_view kMain = "main";

constexpr std::string_view trigger_message(HotkeyId id) {
  switch (id) {
    case HotkeyId::Main: return "[Hotkey] Main window hotkey triggered";
    case HotkeyId::App: return "[Hotkey] App hotkey triggered";
    case HotkeyId::Search: return "[Hotkey] Search hotkey triggered";
    case HotkeyId::CreateFromClipboard: return "[Hotkey] Create from clipboard hotkey triggered";
    case HotkeyId::CreateSnippet: return "[Hotkey] Create snippet hotkey triggered";
    case HotkeyId::EditLastExpanded: return "[Hotkey] Edit last expanded hotkey triggered";
    case HotkeyId::ReexpandLast: return "[Hotkey] Reexpand last hotkey triggered";
    case HotkeyId::Clipboard: return "[Hotkey] Clipboard hotkey triggered";
    case HotkeyId::Capture: return "[Hotkey] Capture hotkey triggered";
  }
  return "";
}

void show_and_focus_main(HandlerDeps& deps) {
  (void)deps.windows.show(kMain);
  (void)deps.windows.focus(kMain);
}

void on_main_window(HandlerDeps& deps) {
  if (!deps.windows.has_window(kMain)) {
    MQ_WARN(kTarget, "[Hotkey] Main window not found");
    return;
  }
  auto visible = deps.windows.is_visible(kMain);
  if (!visible) {
    MQ_ERROR(kTarget, "[Hotkey] Failed to check window visibility: {}", visible.error());
    show_and_focus_main(deps);
  } else if (*visible) {
    MQ_DEBUG(kTarget, "[Hotkey] Hiding main window");
    (void)deps.windows.hide(kMain);
  } else {
    MQ_DEBUG(kTarget, "[Hotkey] Showing main window");
    show_and_focus_main(deps);
  }
}

void on_app(HandlerDeps& deps) {
  auto store = deps.store();
  if (!store) return;
  auto config = store->get_config();
  if (!config) return;
  config->enable_shortcut = !config->enable_shortcut;
  if (auto saved = store->save_config(*config); !saved) {
    MQ_ERROR(kTarget, "[Hotkey] Failed to save config: {}", saved.error().to_string());
    return;
  }
  MQ_INFO(kTarget, "[Hotkey] Text expansion {}", config->enable_shortcut ? "enabled" : "disabled");
}

void on_create(HandlerDeps& deps, std::string_view event) {
  if (!deps.windows.has_window(kMain)) return;
  show_and_focus_main(deps);
  deps.windows.emit(event, "null");
}

void on_edit_last_expanded(HandlerDeps& deps) {
  const auto last = deps.last_expanded.get_last_expanded_record();
  if (!last) {
    MQ_DEBUG(kTarget, "[Hotkey] No last expanded snippet to edit");
    return;
  }
  if (!deps.windows.has_window(kMain)) return;
  show_and_focus_main(deps);
  std::string payload;
  records::JsonWriter json(payload);
  json.begin_object();
  json.key("snippetKey");
  json.string(last->snippet_key);
  json.key("fileKey");
  json.string(last->file_key);
  json.end_object();
  deps.windows.emit("edit-snippet", std::move(payload));
}

void on_reexpand_last(HandlerDeps& deps) {
  const auto last = deps.last_expanded.get_last_expanded_record();
  if (!last) {
    MQ_DEBUG(kTarget, "[Hotkey] No last expanded content to reexpand");
    return;
  }
  MQ_INFO(kTarget, "[Hotkey] Re-expanding last content: {}", last->abbr);
  deps.set_clipboard_text(last->content);
  if (auto pasted = deps.paste_expansion(last->content); !pasted) {
    MQ_ERROR(kTarget, "[Hotkey] Failed to reexpand: {}", pasted.error());
  }
}

void on_capture(HandlerDeps& deps) {
  deps.spawn([&deps] {
    if (auto started = deps.start_capture(); !started) {
      MQ_ERROR(kTarget, "[Hotkey] Failed to start capture: {}", started.error());
    }
  });
}

}  // namespace

platform::ShortcutHandler make_handler(HotkeyId id, HandlerDeps& deps) {
  return [id, &deps](platform::KeyState state) {
    if (state != platform::KeyState::Pressed) return;
    MQ_DEBUG(kTarget, "{}", trigger_message(id));
    switch (id) {
      case HotkeyId::Main: on_main_window(deps); break;
      case HotkeyId::App: on_app(deps); break;
      case HotkeyId::Search:
        deps.focus.save_last_window_pid();
        window::search::toggle(deps.windows, deps.focus);
        break;
      case HotkeyId::CreateFromClipboard: on_create(deps, "create-from-clipboard"); break;
      case HotkeyId::CreateSnippet: on_create(deps, "create-snippet"); break;
      case HotkeyId::EditLastExpanded: on_edit_last_expanded(deps); break;
      case HotkeyId::ReexpandLast: on_reexpand_last(deps); break;
      case HotkeyId::Clipboard:
        deps.focus.save_last_window_pid();
        deps.show_clipboard_window();
        break;
      case HotkeyId::Capture: on_capture(deps); break;
    }
  };
}

}  // namespace mq::hotkey

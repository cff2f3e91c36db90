// plugin:window|...: what pages do with their own window and others by label.
// A setter takes its new state as "value"; sizes and positions are logical
// pixels ({width, height}, {x, y}).
#include "records/json_writer.hpp"
#include "shell/services/call_args.hpp"

namespace mq::shell {
namespace {

std::string json_size(context::LogicalSize size) {
  std::string out;
  records::JsonWriter w(out);
  w.begin_object();
  w.key("width");
  w.number(size.width);
  w.key("height");
  w.number(size.height);
  w.end_object();
  return out;
}

std::string json_position(context::LogicalPosition position) {
  std::string out;
  records::JsonWriter w(out);
  w.begin_object();
  w.key("x");
  w.number(position.x);
  w.key("y");
  w.number(position.y);
  w.end_object();
  return out;
}

// The {width, height} and {x, y} values of set_size and set_position.
struct SizeArg {
  double width = 0;
  double height = 0;
  static const records::RecordDef& json_def() {
    static const records::RecordDef def = records::RecordDef::of<SizeArg>(
        "Size", {records::required<&SizeArg::width>("width"), records::required<&SizeArg::height>("height")});
    return def;
  }
};

struct PositionArg {
  double x = 0;
  double y = 0;
  static const records::RecordDef& json_def() {
    static const records::RecordDef def = records::RecordDef::of<PositionArg>(
        "Position", {records::required<&PositionArg::x>("x"), records::required<&PositionArg::y>("y")});
    return def;
  }
};

// A command that sets the "value" argument on the target window.
template <class T, class Set>
ShellCommand setter(ShellHost& host, Set set) {
  return [&host, set](ShellCall& call, Responder& responder) {
    Window* w = target_window(host, call, responder);
    if (!w) return;
    if (const auto value = read_arg<T>(call, responder, "value")) {
      set(*w, *value);
      responder.resolve("null");
    }
  };
}

// A command that acts on the target window and answers null.
ShellCommand action(ShellHost& host, void (*act)(Window&)) {
  return [&host, act](ShellCall& call, Responder& responder) {
    if (Window* w = target_window(host, call, responder)) {
      act(*w);
      responder.resolve("null");
    }
  };
}

// A command that answers a JSON text about the target window.
template <class Query>
ShellCommand query(ShellHost& host, Query ask) {
  return [&host, ask](ShellCall& call, Responder& responder) {
    if (Window* w = target_window(host, call, responder)) responder.resolve(ask(*w));
  };
}

}  // namespace

void add_window_commands(ShellCommands& commands, ShellHost& host) {
  commands["plugin:window|show"] = action(host, [](Window& w) { w.show(); });
  commands["plugin:window|hide"] = action(host, [](Window& w) { w.hide(); });
  commands["plugin:window|set_focus"] = action(host, [](Window& w) { w.focus(); });
  commands["plugin:window|center"] = action(host, [](Window& w) { w.center(); });
  commands["plugin:window|start_dragging"] = action(host, [](Window& w) { w.start_dragging(); });
  commands["plugin:window|close"] = [&host](ShellCall& call, Responder& responder) {
    if (Window* w = target_window(host, call, responder)) {
      responder.resolve("null");
      host.request_close(*w);
    }
  };
  commands["plugin:window|set_title"] =
      setter<std::string>(host, [](Window& w, const std::string& title) { w.set_title(title); });
  commands["plugin:window|set_position"] = setter<PositionArg>(host, [](Window& w, const PositionArg& p) {
    w.move({p.x, p.y});
  });
  commands["plugin:window|set_size"] = setter<SizeArg>(host, [](Window& w, const SizeArg& s) {
    w.resize({s.width, s.height});
  });
  commands["plugin:window|set_always_on_top"] = setter<bool>(host, [](Window& w, bool on) { w.set_always_on_top(on); });
  commands["plugin:window|set_theme"] = [&host](ShellCall& call, Responder& responder) {
    Window* w = target_window(host, call, responder);
    if (!w) return;
    const auto theme = read_optional_arg<std::string>(call, responder, "value");
    if (!theme) return;
    if (*theme && **theme != "light" && **theme != "dark") {
      responder.reject("unknown theme " + **theme);
      return;
    }
    w->set_theme(*theme);
    responder.resolve("null");
  };

  commands["plugin:window|is_visible"] = query(host, [](Window& w) { return records::write_json(w.visible()); });
  commands["plugin:window|is_focused"] = query(host, [](Window& w) { return records::write_json(w.focused()); });
  commands["plugin:window|is_always_on_top"] =
      query(host, [](Window& w) { return records::write_json(w.always_on_top()); });
  commands["plugin:window|title"] = query(host, [](Window& w) { return json_string(w.title()); });
  commands["plugin:window|theme"] = query(host, [](Window& w) { return json_string(w.theme()); });
  commands["plugin:window|inner_size"] = query(host, [](Window& w) { return json_size(w.inner_size()); });
  commands["plugin:window|outer_position"] = query(host, [](Window& w) { return json_position(w.outer_position()); });
  commands["plugin:window|scale_factor"] = query(host, [](Window& w) { return std::to_string(w.scale_factor()); });
  commands["plugin:window|get_all_windows"] = [&host](ShellCall&, Responder& responder) {
    std::string out;
    records::JsonWriter w(out);
    w.begin_array();
    for (const auto& label : host.window_labels()) {
      w.element();
      w.string(label);
    }
    w.end_array();
    responder.resolve(std::move(out));
  };
}

}  // namespace mq::shell

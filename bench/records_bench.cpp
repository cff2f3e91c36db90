// Reading and writing a settings record of about 1.5 KB and a snippet file
// of about 2 KB through the record kit, beside nlohmann's parse and dump of
// the same texts (which follow other rules: no positions, no record, its own
// number form) and our own parse into a generic value.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "records/kit.hpp"

namespace mq::records {
namespace {

// Stand-ins with the settings record's and the snippet file's member tables.
struct Runtime {
  std::string id, name, executable;
  std::vector<std::string> args;
  std::optional<std::string> file_extension;
  std::string execute_mode = "inline";
  std::optional<std::string> wrapper_template;
  bool enabled = true;
  static const RecordDef& json_def() {
    static const RecordDef def = RecordDef::of<Runtime>("CustomRuntime", {
        required<&Runtime::id>("id"), required<&Runtime::name>("name"),
        required<&Runtime::executable>("executable"), required<&Runtime::args>("args"),
        fallback<&Runtime::file_extension>("fileExtension"), fallback<&Runtime::execute_mode>("executeMode"),
        fallback<&Runtime::wrapper_template>("wrapperTemplate"), fallback<&Runtime::enabled>("enabled"),
    });
    return def;
  }
};

enum class ModelVersion { Server, Mobile };
constexpr std::array<std::string_view, 2> json_spellings(ModelVersion) { return {"server", "mobile"}; }

struct Models {
  std::string dir = "models";
  bool auto_download = true;
  ModelVersion version = ModelVersion::Server;
  static const RecordDef& json_def() {
    static const RecordDef def = RecordDef::of<Models>("OcrModelConfig", {
        fallback<&Models::dir>("modelsDir"), fallback<&Models::auto_download>("autoDownload"),
        fallback<&Models::version>("paddleModelVersion"),
    });
    return def;
  }
};

struct Settings {
  std::string name;
  std::optional<std::string> key;
  std::string version;
  bool minimize = false, autostart = false, enable_shortcut = false, enable_sound = false,
       enable_need_trigger_key = false, enable_toolbar = false;
  std::vector<std::string> trigger_keys;
  std::string trigger_match_type, language, account_type;
  std::optional<std::string> github_token, gitee_token, user_email, user_avatar;
  bool auto_sync = false;
  std::int32_t auto_sync_second = 0;
  std::string machine_id, toggle_main, toggle_app, toggle_search;
  std::string toggle_settings = "Ctrl+,";
  std::string from_clipboard, create_snippet, edit_last, reexpand, toggle_clipboard;
  std::string capture = "Alt+Shift+S";
  bool webdav_enabled = false;
  std::optional<std::string> webdav_url, webdav_username, webdav_password, webdav_path;
  std::uint32_t daily_goal = 20;
  std::vector<Runtime> runtimes;
  Models models;

  static const RecordDef& json_def() {
    using S = Settings;
    static const RecordDef def = RecordDef::of<S>("Config", {
        required<&S::name>("name"), optional<&S::key>("key"), required<&S::version>("version"),
        required<&S::minimize>("minimize"), required<&S::autostart>("autostart"),
        required<&S::enable_shortcut>("enableShortcut"), required<&S::enable_sound>("enableSound"),
        required<&S::enable_need_trigger_key>("enableNeedTriggerKey"), required<&S::enable_toolbar>("enableToolbar"),
        required<&S::trigger_keys>("triggerKeys"), required<&S::trigger_match_type>("triggerMatchType"),
        required<&S::language>("language"), required<&S::account_type>("accountType"),
        optional<&S::github_token>("githubToken"), optional<&S::gitee_token>("giteeToken"),
        optional<&S::user_email>("userEmail"), optional<&S::user_avatar>("userAvatar"),
        required<&S::auto_sync>("autoSync"), required<&S::auto_sync_second>("autoSyncSecond"),
        required<&S::machine_id>("machineId"), required<&S::toggle_main>("toggleMainWindowHotkey"),
        required<&S::toggle_app>("toggleAppHotkey"), required<&S::toggle_search>("toggleSearchHotkey"),
        fallback<&S::toggle_settings>("toggleSettingsHotkey"), fallback<&S::from_clipboard>("createFromClipboardHotkey"),
        fallback<&S::create_snippet>("createSnippetHotkey"), fallback<&S::edit_last>("editLastExpandedHotkey"),
        fallback<&S::reexpand>("reexpandLastHotkey"), fallback<&S::toggle_clipboard>("toggleClipboardHotkey"),
        fallback<&S::capture>("captureHotkey"), required<&S::webdav_enabled>("webdavEnabled"),
        optional<&S::webdav_url>("webdavUrl"), optional<&S::webdav_username>("webdavUsername"),
        optional<&S::webdav_password>("webdavPassword"), optional<&S::webdav_path>("webdavBackupPath"),
        fallback<&S::daily_goal>("dailyGoal"), fallback<&S::runtimes>("customRuntimes"),
        fallback<&S::models>("ocrModelConfig"),
    });
    return def;
  }
};

struct File {
  std::string key, super_key, filename;
  std::optional<std::string> type, language, size;
  std::string content, env, abbr;
  std::optional<std::string> abbr_match;
  std::int32_t valid = 1;
  static const RecordDef& json_def() {
    static const RecordDef def = RecordDef::of<File>("File", {
        required<&File::key>("key"), required<&File::super_key>("superKey"), required<&File::filename>("filename"),
        optional<&File::type>("type"), optional<&File::language>("language"), optional<&File::size>("size"),
        required<&File::content>("content"), required<&File::env>("env"), required<&File::abbr>("abbr"),
        optional<&File::abbr_match>("abbrMatch"), fallback<&File::valid>("valid"),
    });
    return def;
  }
};

Settings sample_settings() {
  Settings s;
  s.name = "Guest";
  s.key = "c3f1a9e0-5b7d-4e2a-9c1f-0d8e6b4a2f17";
  s.version = "2.0.0";
  s.enable_shortcut = s.enable_need_trigger_key = s.enable_toolbar = true;
  s.trigger_keys = {"spacebar", "enter", "tab"};
  s.trigger_match_type = "right";
  s.language = "en";
  s.account_type = "github";
  s.github_token = "gho_16C7e42F292c6912E7710c838347Ae178B4a";
  s.user_email = "someone@example.com";
  s.user_avatar = "https://avatars.example.com/u/1234567?v=4";
  s.auto_sync = true;
  s.auto_sync_second = 15;
  s.machine_id = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  s.toggle_main = "Alt+Shift+H";
  s.toggle_app = "Alt+Shift+A";
  s.toggle_search = "Alt+Space";
  s.from_clipboard = "Alt+Shift+V";
  s.create_snippet = "Alt+Shift+N";
  s.edit_last = "Alt+Shift+E";
  s.reexpand = "Alt+Shift+R";
  s.toggle_clipboard = "Alt+Shift+C";
  s.webdav_enabled = true;
  s.webdav_url = "https://dav.example.com/remote.php/dav/files/someone/";
  s.webdav_username = "someone";
  s.webdav_password = "correct horse battery staple";
  s.webdav_path = "/mirabelquill/backup";
  s.runtimes = {
      Runtime{"deno", "Deno", "deno", {"run", "--allow-read", "{file}"}, "ts", "file", std::nullopt, true},
      Runtime{"lua", "Lua 5.4", "lua5.4", {"-e", "{code}"}, std::nullopt, "inline",
              "local clipboard = [[{clipboard}]]\n{code}", true},
  };
  return s;
}

File sample_file() {
  std::string content;
  while (content.size() < 1900) {
    content +=
        "Dear {{name}},\n\tThank you for your \"quick\" reply \xe2\x80\x94 see C:\\Users\\docs\\notes.txt. "
        "Caf\xc3\xa9 at 10:30?\r\n";
  }
  return File{"file_id_7d3a0c2e-41f6-4b8e-9a57-2f1c6e0b9d44", "snippet_id_0b6f5e3a-9c2d-4f1e-8a7b-5d4c3b2a1f00",
              "reply.txt", "text", "plaintext", std::to_string(content.size()), content, "plain", ";reply",
              std::nullopt, 1};
}

template <class R>
void read_record(benchmark::State& state, const R& sample) {
  const std::string text = write_json(sample);
  for (auto _ : state) benchmark::DoNotOptimize(read_json<R>(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

template <class R>
void write_record(benchmark::State& state, const R& sample) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    write_json(sample, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

template <class R>
void read_generic(benchmark::State& state, const R& sample) {
  const std::string text = write_json(sample);
  for (auto _ : state) benchmark::DoNotOptimize(read_json<Value>(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <class R>
void nlohmann_parse(benchmark::State& state, const R& sample) {
  const std::string text = write_json(sample);
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <class R>
void nlohmann_dump(benchmark::State& state, const R& sample) {
  const nlohmann::json doc = nlohmann::json::parse(write_json(sample));
  std::size_t size = 0;
  for (auto _ : state) {
    std::string out = doc.dump();
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

BENCHMARK_CAPTURE(read_record, settings, sample_settings());
BENCHMARK_CAPTURE(write_record, settings, sample_settings());
BENCHMARK_CAPTURE(read_generic, settings, sample_settings());
BENCHMARK_CAPTURE(nlohmann_parse, settings, sample_settings());
BENCHMARK_CAPTURE(nlohmann_dump, settings, sample_settings());
BENCHMARK_CAPTURE(read_record, file, sample_file());
BENCHMARK_CAPTURE(write_record, file, sample_file());
BENCHMARK_CAPTURE(read_generic, file, sample_file());
BENCHMARK_CAPTURE(nlohmann_parse, file, sample_file());
BENCHMARK_CAPTURE(nlohmann_dump, file, sample_file());

}  // namespace
}  // namespace mq::records

BENCHMARK_MAIN();

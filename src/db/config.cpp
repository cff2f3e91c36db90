#include "db/config.hpp"

#include <array>
#include <utility>

#include "base/log.hpp"
#include "device/machine_id.hpp"
#include "records/kit.hpp"
#include "db/data_change.hpp"

namespace mq::db {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::db";

using Secret = std::pair<std::optional<std::string>*, std::string_view>;

std::array<Secret, 3> secrets_of(records::Config& c) {
  return {{{&c.github_token, "githubToken"}, {&c.gitee_token, "giteeToken"}, {&c.webdav_password, "webdavPassword"}}};
}

// Opens the sealed secrets of a loaded record in place.
void open_secrets(records::Config& config, const platform::DataProtection& protection) {
  for (auto [member, name] : secrets_of(config)) {
    if (!*member || !platform::DataProtection::is_protected(**member)) continue;
    auto clear = protection.unprotect(**member);
    if (clear) {
      **member = std::move(clear).value();
    } else {
      MQ_WARN(kTarget, "[Database] The stored {} cannot be read ({}); it is treated as absent", name, clear.error());
      member->reset();
    }
  }
}

// Seals the secrets of a record about to be stored, in place. A value that
// already is a secret sealed under our key stays as it is, so nothing is
// sealed twice.
DbResult<void> seal_secrets(records::Config& config, const platform::DataProtection& protection) {
  for (auto [member, name] : secrets_of(config)) {
    if (!*member) continue;
    if (platform::DataProtection::is_protected(**member) && protection.unprotect(**member)) continue;
    auto sealed = protection.protect(**member);
    if (!sealed) {
      return base::unexpected(
          DbError(records::JsonError(fmt::format("cannot protect `{}`: {}", name, sealed.error()))));
    }
    **member = std::move(sealed).value();
  }
  return {};
}

DbResult<records::Config> parse_config(const std::string& text) {
  auto config = records::read_json<records::Config>(text);
  if (!config) return base::unexpected(DbError(std::move(config).error()));
  return std::move(config).value();
}

}  // namespace

records::Config default_config() { return records::Config::make_default(device::get_machine_id); }

DbResult<records::Config> Database::get_config() {
  MQ_TRY(auto shared, get_raw(keys::kConfigShared));
  if (shared) {
    MQ_TRY(auto config, parse_config(*shared));
    open_secrets(config, *secrets_);
    return config;
  }
  MQ_TRY(auto legacy, get_raw(keys::kConfigLegacy));
  if (!legacy) {
    records::Config config = default_config();
    MQ_TRY_VOID(save_config(config));
    return config;
  }
  MQ_TRY(auto config, parse_config(*legacy));
  // The legacy text itself is carried over, not the record written anew.
  MQ_TRY_VOID(put_raw(keys::kConfigShared, *legacy));
  open_secrets(config, *secrets_);
  return config;
}

DbResult<void> Database::save_config(const records::Config& config) {
  records::Config stored = config;
  MQ_TRY_VOID(seal_secrets(stored, *secrets_));
  std::string text;
  text.reserve(128);
  records::write_json(stored, text);
  return put_raw(keys::kConfigShared, text);
}

DbResult<void> Database::set_github_token(std::optional<std::string> token) {
  MQ_TRY(auto config, get_config());
  config.github_token = std::move(token);
  return save_config(config);
}

DbResult<void> Database::set_gitee_token(std::optional<std::string> token) {
  MQ_TRY(auto config, get_config());
  config.gitee_token = std::move(token);
  return save_config(config);
}

DbResult<records::CaptureConfig> Database::get_capture_config() const {
  MQ_TRY(auto text, get_raw(keys::kCaptureConfig));
  if (!text) return records::CaptureConfig{};
  auto config = records::read_json<records::CaptureConfig>(*text);
  if (!config) return base::unexpected(DbError(std::move(config).error()));
  return std::move(config).value();
}

DbResult<void> Database::set_capture_config(const records::CaptureConfig& config) {
  std::string text;
  text.reserve(128);
  records::write_json(config, text);
  MQ_TRY_VOID(put_raw(keys::kCaptureConfig, text));
  return db::mark_data_changed(store_);
}

}  // namespace mq::db

/*
 * Swaps stored secrets for a marker on the way to a page and back on the return. Both directions
 * must list the same members: one masked but not restored would have the marker itself kept as the
 * secret.
 */
#include "records/page_secrets.hpp"

#include <utility>

namespace mq::records {
namespace {

std::optional<std::string> masked(const std::optional<std::string>& secret) {
  // An empty secret stays empty, so no marker claims that something is stored.
  if (!secret || secret->empty()) return secret;
  return std::string(kSecretMarker);
}

}  // namespace

Config masked_for_page(Config config) {
  config.github_token = masked(config.github_token);
  config.gitee_token = masked(config.gitee_token);
  config.webdav_password = masked(config.webdav_password);
  return config;
}

std::optional<std::string> secret_from_page(std::optional<std::string> sent, const std::optional<std::string>& stored) {
  if (sent && *sent == kSecretMarker) return stored;
  return sent;
}

Config unmasked_from_page(Config sent, const Config& stored) {
  sent.github_token = secret_from_page(std::move(sent.github_token), stored.github_token);
  sent.gitee_token = secret_from_page(std::move(sent.gitee_token), stored.gitee_token);
  sent.webdav_password = secret_from_page(std::move(sent.webdav_password), stored.webdav_password);
  return sent;
}

}  // namespace mq::records

/*
 * Reads the release manifest and decides whether it offers anything newer. The JSON becomes a
 * Manifest whose platform entries stay unparsed; the version is compared first, and only for a
 * newer one is this build's entry looked up and read as a PlatformPackage. The fields of both then
 * make up the Release.
 */
#include "updater/manifest.hpp"

#include <map>

#include <fmt/format.h>

#include "records/kit.hpp"

namespace mq::updater {
namespace {

struct PlatformPackage {
  std::string url;
  std::string signature;
  static const records::RecordDef& json_def() {
    static const records::RecordDef def = records::RecordDef::of<PlatformPackage>(
        "PlatformPackage", {records::required<&PlatformPackage::url>("url"),
                            records::required<&PlatformPackage::signature>("signature")});
    return def;
  }
};

struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Kept as raw values, so a malformed entry of another platform does not make the whole manifest
  // unreadable.
  std::map<std::string, records::Value> platforms;
  static const records::RecordDef& json_def() {
    static const records::RecordDef def = records::RecordDef::of<Manifest>(
        "Manifest",
        {records::required<&Manifest::version>("version"), records::optional<&Manifest::notes>("notes"),
         records::optional<&Manifest::pub_date>("pub_date"),
         records::required<&Manifest::platforms>("platforms")});
    return def;
  }
};

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version v{};
  for (std::size_t i = 0; i < 3; ++i) {
    // The first two parts end at a dot and the third takes all that is left. "5.4" fails at its
    // second part for want of a dot, and "5.4.1-rc" fails at the "-" in its third.
    const auto end = i < 2 ? text.find('.') : text.size();
    if (end == std::string_view::npos) return std::nullopt;
    const auto part = text.substr(0, end);
    // 19 digits are the most that fit without a check for overflow: the largest such number is
    // just under 10^19, and 64 bits hold about 1.8 * 10^19.
    if (part.empty() || part.size() > 19 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      v[i] = v[i] * 10 + static_cast<std::uint64_t>(c - '0');
    }
    text.remove_prefix(i < 2 ? end + 1 : end);
  }
  return v;
}

base::Result<std::optional<Release>, std::string> offered_release(std::string_view manifest_text,
                                                                  const Version& running) {
  auto manifest = records::read_json<Manifest>(manifest_text);
  if (!manifest) return base::unexpected(fmt::format("The update manifest is invalid: {}", manifest.error().to_string()));
  const auto version = parse_version(manifest->version);
  if (!version) {
    return base::unexpected(fmt::format("The update manifest's version \"{}\" is invalid", manifest->version));
  }
  // Arrays compare from the first element on, so 5.10.0 is above 5.9.9. An equal or older version
  // returns here, before a missing platform could count as an error.
  if (*version <= running) return std::optional<Release>{};

  const auto platform = manifest->platforms.find(std::string(kPlatformKey));
  if (platform == manifest->platforms.end()) {
    return base::unexpected(fmt::format("The update manifest has no package for {}", kPlatformKey));
  }
  auto package = records::from_value<PlatformPackage>(platform->second);
  if (!package) {
    return base::unexpected(
        fmt::format("The update manifest's {} package is invalid: {}", kPlatformKey, package.error().to_string()));
  }
  return std::optional<Release>(Release{.version = manifest->version,
                                        .notes = std::move(manifest->notes),
                                        .url = std::move(package->url),
                                        .signature = std::move(package->signature)});
}

}  // namespace mq::updater

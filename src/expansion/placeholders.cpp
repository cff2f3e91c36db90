#include "expansion/placeholders.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <array>
#include <chrono>

namespace mq::expansion {
namespace {

constexpr std::array<std::string_view, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

std::string encode_optional_base64(const std::optional<std::string>& text) {
  if (!text || text->empty()) return {};
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
  std::string out(sodium_base64_ENCODED_LEN(text->size(), kVariant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text->data()), text->size(),
                    kVariant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text, pos);
  return out;
}

std::string expand_placeholders(std::string_view text, const PlaceholderContext& context, const LocalClock& clock) {
  if (text.find("{{") == std::string_view::npos) return std::string(text);

  const LocalTime now = clock.now();
  const std::int64_t local = now.instant.seconds + now.utc_offset.count() * 60;
  const std::int64_t day = floor_div(local, 86'400);
  const std::int64_t second_of_day = local - day * 86'400;
  const std::chrono::sys_days days{std::chrono::days{day}};
  const std::chrono::year_month_day date{days};
  const std::string_view weekday = kWeekdays[std::chrono::weekday{days}.c_encoding()];

  const std::string year = fmt::format("{:04}", static_cast<int>(date.year()));
  const std::string month = fmt::format("{:02}", static_cast<unsigned>(date.month()));
  const std::string day_of_month = fmt::format("{:02}", static_cast<unsigned>(date.day()));
  const std::string hour = fmt::format("{:02}", second_of_day / 3600);
  const std::string minute = fmt::format("{:02}", second_of_day / 60 % 60);
  const std::string second = fmt::format("{:02}", second_of_day % 60);
  const std::string ymd = year + '-' + month + '-' + day_of_month;
  const std::string hms = hour + ':' + minute + ':' + second;

  const std::pair<std::string_view, std::string> steps[] = {
      {"{{.MIRABELQUILL_CLIPBOARD}}", encode_optional_base64(context.clipboard)},
      {"{{clipboard}}", context.clipboard.value_or("")},
      {"{{selection}}", context.selection.value_or("")},
      {"{{datetime}}", ymd + ' ' + hms},
      {"{{date}}", ymd},
      {"{{time}}", hms},
      {"{{timestamp}}", std::to_string(now.instant.seconds)},
      {"{{year}}", year},
      {"{{month}}", month},
      {"{{day}}", day_of_month},
      {"{{hour}}", hour},
      {"{{minute}}", minute},
      {"{{second}}", second},
      {"{{weekday}}", std::string(weekday)},
      {"{{weekday_short}}", std::string(weekday.substr(0, 3))},
      {"{{iso_date}}", ymd},
      {"{{iso_datetime}}", records::format_with_offset(now.instant, now.utc_offset)},
  };
  std::string out(text);
  for (const auto& [name, value] : steps) {
    if (out.find(name) != std::string::npos) out = replace_all(out, name, value);
  }
  return out;
}

}  // namespace mq::expansion

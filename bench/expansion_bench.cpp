// The expansion engine's text work over growing contents, to show that each
// step stays linear: the fill-in token scan, rendering, and placeholder
// expansion, on typical snippet text and on the inputs that would be
// quadratic for a naive scanner (runs of percent signs and braces). Each
// family reports its fitted complexity (BigO) beside the per-size times.
// Also the cost of one script run through /bin/sh, the floor of every
// expansion whose environment is a script.
//
// A content dense with tokens gives a result of tens of megabytes at 1 MB
// (a variable takes some 450 bytes); past the allocator's mmap threshold
// each call then faults its result's pages in afresh, which on a virtual
// machine can cost more than the scan itself.
#include <benchmark/benchmark.h>

#include <string>

#include "expansion/placeholders.hpp"
#include "expansion/runner.hpp"
#include "fillin/parser.hpp"

namespace mq {
namespace {

class FixedClock : public expansion::LocalClock {
 public:
  expansion::LocalTime now() const override { return {records::UtcTime{1741309502, 0}, std::chrono::minutes(480)}; }
};
const FixedClock kClock;

// Prose with a token and a placeholder every line or so.
std::string typical(std::size_t size) {
  static const std::string kLine =
      "Dear %filltext&name=Name&default=customer%, thanks for your order of {{date}}. "
      "Size: %fillmenu&name=Size&opt=S&opt=M&opt=L%%c% \xE2\x80\x94 {{clipboard}}\n";
  std::string out;
  while (out.size() < size) out += kLine;
  return out;
}

std::string repeated(std::string_view piece, std::size_t size) {
  std::string out;
  while (out.size() < size) out += piece;
  return out;
}

void BM_ParseVariables(benchmark::State& state, std::string (*make)(std::size_t)) {
  const std::string content = make(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(fillin::parse_variables(content));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}

void BM_RenderContent(benchmark::State& state) {
  const std::string content = typical(static_cast<std::size_t>(state.range(0)));
  auto vars = fillin::parse_variables(content);
  for (auto& v : vars) v.value = "value";
  for (auto _ : state) benchmark::DoNotOptimize(fillin::render_content(content, vars));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}

void BM_ExpandPlaceholders(benchmark::State& state, std::string (*make)(std::size_t)) {
  const std::string content = make(static_cast<std::size_t>(state.range(0)));
  const expansion::PlaceholderContext context{"clipboard text", "selection"};
  for (auto _ : state) benchmark::DoNotOptimize(expansion::expand_placeholders(content, context, kClock));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}

void BM_ShellScript(benchmark::State& state) {
  const expansion::CodeRunner runner({.clock = &kClock});
  for (auto _ : state) {
    auto out = runner.run_by_env("sh", "printf '%s' \"$CLIPBOARD\"", {"clip", {}}, {});
    if (!out) state.SkipWithError(out.error().to_string().c_str());
  }
}

#define SIZES RangeMultiplier(10)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN)
BENCHMARK_CAPTURE(BM_ParseVariables, typical, typical)->SIZES;
BENCHMARK_CAPTURE(BM_ParseVariables, percent_run, [](std::size_t n) { return std::string(n, '%'); })->SIZES;
BENCHMARK_CAPTURE(BM_ParseVariables, unclosed_options, [](std::size_t n) { return repeated("%c&x", n); })->SIZES;
BENCHMARK(BM_RenderContent)->SIZES;
BENCHMARK_CAPTURE(BM_ExpandPlaceholders, typical, typical)->SIZES;
BENCHMARK_CAPTURE(BM_ExpandPlaceholders, brace_run, [](std::size_t n) { return std::string(n, '{'); })->SIZES;
BENCHMARK_CAPTURE(BM_ExpandPlaceholders, nested_braces, [](std::size_t n) {
  return std::string(n / 2, '{') + "date" + std::string(n / 2, '}');
})->SIZES;
BENCHMARK(BM_ShellScript)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mq

BENCHMARK_MAIN();

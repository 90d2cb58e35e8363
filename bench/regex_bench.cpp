// The regular-expression object on a hostile pattern against the one search the client makes.
// BM_HostileGlobalSearch runs, alternately in one loop:
// - the hostile search: "(?:(a|a){18}x)?." over 1,024 'a' with Global on, a pattern that
//   backtracks 2^18 ways at every position (one step budget for all its matches ends it);
// - the baseline: the meta-charset pattern over a 1,024-byte page head, as every winhttp_request
//   runs it.
// Counters: hostile_ms and baseline_ms (the best of the iterations) and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "base/regex_object.h"

namespace {

using Clock = std::chrono::steady_clock;

double best_ms(double best, Clock::duration d) {
  return std::min(best, std::chrono::duration<double, std::milli>(d).count());
}

void BM_HostileGlobalSearch(benchmark::State& state) {
  const std::string hostile(1024, 'a');
  std::string page =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";
  page.resize(1024, 'x');
  double hostile_best = 1e9, baseline_best = 1e9;
  for (auto _ : state) {
    RegexObject re;
    auto start = Clock::now();
    benchmark::DoNotOptimize(re.create("(?:(a|a){18}x)?.", hostile));
    hostile_best = best_ms(hostile_best, Clock::now() - start);
    start = Clock::now();
    benchmark::DoNotOptimize(re.create("<meta.+?charset=[^\\w]?([-\\w]+)", page));
    benchmark::DoNotOptimize(re.submatch_text(1, 1));
    baseline_best = best_ms(baseline_best, Clock::now() - start);
  }
  state.counters["hostile_ms"] = hostile_best;
  state.counters["baseline_ms"] = baseline_best;
  state.counters["ratio"] = hostile_best / baseline_best;
}
BENCHMARK(BM_HostileGlobalSearch)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

// winhttp_request against a bare libcurl easy handle per request, both talking to the same
// in-process loopback server (see http_bench_support.h for how each figure is taken). Budgets:
// small GETs ratio <= 1.05; 64 MiB throughput ratio >= 0.95; peak memory of a 64 MiB call with
// body_bytes requested (winhttp_x_body) <= 2.10: the body and its text, each held once.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/http_bench_support.h"
#include "net/winhttp_request.h"

namespace {

using namespace bench_support;

std::size_t winhttp_get(const std::string& url) {
  ByteSet bytes;
  const Text text = winhttp_request(Text(url), {.body_bytes = &bytes});
  benchmark::DoNotOptimize(text);
  return static_cast<std::size_t>(bytes.length());
}

// The memory figures come first, measured from the allocator's start-up state: glibc raises its
// mmap threshold once large blocks are freed (as the throughput runs do), after which a growing
// buffer is copied within the heap instead of remapped, and every peak rises (bare libcurl's
// too).
void BM_LargeBodyPeakMemory(benchmark::State& state) {
  compare_peak_memory(state, "winhttp", winhttp_get);
}
BENCHMARK(BM_LargeBodyPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SmallGets(benchmark::State& state) {
  compare_small_gets(state, "winhttp", winhttp_get,
                     [](const std::string&) { return winhttp_get_lines(); });
}
BENCHMARK(BM_SmallGets)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_LargeBodyThroughput(benchmark::State& state) {
  compare_large_throughput(state, "winhttp", winhttp_get);
}
BENCHMARK(BM_LargeBodyThroughput)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

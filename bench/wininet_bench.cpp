// wininet_request against a bare libcurl easy handle per request, both talking to the same
// in-process loopback server (see http_bench_support.h for how each figure is taken). Budgets:
// small GETs ratio <= 1.05; 64 MiB throughput ratio >= 0.95; peak memory of a 64 MiB call
// (wininet_x_body) <= 1.10. The picture request against a server that never stops sending ends
// at the 256 MiB body limit; its peak (wininet_x_limit) is reported beside bare libcurl's.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/http_bench_support.h"
#include "net/wininet_request.h"

namespace {

using namespace bench_support;

std::size_t wininet_get(const std::string& url) {
  const ByteSet body = wininet_request(Text(url));
  benchmark::DoNotOptimize(body.data());
  return static_cast<std::size_t>(body.length());
}

// The memory figures come first, measured from the allocator's start-up state: glibc raises its
// mmap threshold once large blocks are freed (as the throughput runs do), after which a growing
// buffer is copied within the heap instead of remapped, and every peak rises (bare libcurl's
// too).
void BM_LargeBodyPeakMemory(benchmark::State& state) {
  compare_peak_memory(state, "wininet", wininet_get);
}
BENCHMARK(BM_LargeBodyPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EndlessBodyPeakMemory(benchmark::State& state) {
  compare_endless_peak_memory(state, "wininet", wininet_get, std::size_t{256} << 20);
}
BENCHMARK(BM_EndlessBodyPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SmallGets(benchmark::State& state) {
  compare_small_gets(state, "wininet", wininet_get, wininet_get_lines);
}
BENCHMARK(BM_SmallGets)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_LargeBodyThroughput(benchmark::State& state) {
  compare_large_throughput(state, "wininet", wininet_get);
}
BENCHMARK(BM_LargeBodyThroughput)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

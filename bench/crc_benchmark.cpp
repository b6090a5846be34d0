// Crc32 (and its portable table routine) against zlib's crc32 over the
// same 64 MiB buffer.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "foundation/crypt/crc32.h"
#include "foundation/crypt/crc32_engine.h"

namespace {

// 64 << 20 is 67,108,864 bytes.
constexpr size_t kBytes = size_t(64) << 20;

const std::vector<uint8_t>& Data() {
  // Made once with a fixed seed, so every benchmark and every run hashes the same bytes, and made
  // before the timed loops since each benchmark calls Data() first.
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> bytes(kBytes);
    std::mt19937_64 rng(42);
    for (auto& b : bytes) b = uint8_t(rng());
    return bytes;
  }();
  return data;
}

void BM_Crc32(benchmark::State& state) {
  const auto& data = Data();
  for (auto _ : state) {
    // A fresh Crc32 on each pass, so every iteration hashes the whole buffer from the start.
    Dorn::Crypt::Crc32 crc;
    benchmark::DoNotOptimize(crc.Update(data.data(), data.size()));
  }
  // Bytes per iteration times iterations gives the throughput the report shows.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

// The table routine that CPUs without carry-less multiply run.
void BM_Crc32SlicingBy8(benchmark::State& state) {
  const auto& data = Data();
  // The routine is looked up once, outside the timed loop, and each pass starts from 0.
  const auto routine = Dorn::Crypt::Crc32Engine::Get(Dorn::Crypt::Crc32Engine::Kind::kSlicingBy8);
  for (auto _ : state) benchmark::DoNotOptimize(routine(0, data.data(), data.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_ZlibCrc32(benchmark::State& state) {
  const auto& data = Data();
  for (auto _ : state) {
    // zlib takes a uInt length; 64 MiB fits in it.
    benchmark::DoNotOptimize(crc32(0, data.data(), uInt(data.size())));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32SlicingBy8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Speed of the per-frame work of a scan, of the viewer's decoding and of
// model naming, on one core, over a realistic mix of frames.
//   quillan_bench [--benchmark_repetitions=5 ...]
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "decode_frame.h"
#include "detection.h"
#include "identify_model.h"
#include "log_format.h"
#include "sample_frames.h"

namespace {

using namespace quillan;

struct FramePool {
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<std::string> deviceMacs;
};

// 8192 frames of the mix (about 4 MB, more than the caches hold), from 64 of
// the maker's devices among 500 ordinary hosts.
const FramePool& Pool() {
  static const FramePool pool = [] {
    FramePool p;
    sample::FrameMix mix(1, 64);
    for (int i = 0; i < 8192; ++i) p.frames.push_back(mix.Next());
    for (const auto& d : mix.Devices()) p.deviceMacs.push_back(sample::MacText(d.mac).data());
    return p;
  }();
  return pool;
}

void SetFrameRate(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// What the scan worker does with every frame apart from the log write:
// decode with the gate and counters, then the detection test.
void BM_DecodeWithDetection(benchmark::State& state) {
  const auto& frames = Pool().frames;
  const FilterSettings filter = DefaultFilterSettings();
  PacketCounters counters;
  PacketSummary record{};
  SeenMacList seen;
  std::size_t i = 0;
  std::size_t reported = 0;
  for (auto _ : state) {
    const auto& f = frames[i];
    i = (i + 1) & (frames.size() - 1);
    DecodeFrame(f.data(), static_cast<std::uint32_t>(f.size()), filter, counters, record);
    if (TakeNewDevice(record, seen)) ++reported;
    benchmark::DoNotOptimize(record);
  }
  benchmark::DoNotOptimize(reported);
  SetFrameRate(state);
  state.counters["devices"] = static_cast<double>(reported);
}
BENCHMARK(BM_DecodeWithDetection);

// The same with the activity log's ARP entry composed as the worker does
// (the write itself is left out: it goes to the file system).
void BM_DecodeDetectAndArpEntry(benchmark::State& state) {
  const auto& frames = Pool().frames;
  const FilterSettings filter = DefaultFilterSettings();
  PacketCounters counters;
  PacketSummary record{};
  SeenMacList seen;
  char entry[256];
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& f = frames[i];
    i = (i + 1) & (frames.size() - 1);
    DecodeFrame(f.data(), static_cast<std::uint32_t>(f.size()), filter, counters, record);
    if (std::strcmp(record.protocol, "ARP") == 0) {
      FormatArpEntry(entry, sizeof entry, record);
      benchmark::DoNotOptimize(entry);
    }
    benchmark::DoNotOptimize(TakeNewDevice(record, seen));
  }
  SetFrameRate(state);
}
BENCHMARK(BM_DecodeDetectAndArpEntry);

// The capture file viewer's decoding, then the detection test, as
// `quillan read --devices` runs it.
void BM_RecordDecodeWithDetection(benchmark::State& state) {
  const auto& frames = Pool().frames;
  PacketSummary record{};
  SeenMacList seen;
  std::size_t i = 0;
  std::uint32_t row = 0;
  for (auto _ : state) {
    const auto& f = frames[i];
    i = (i + 1) & (frames.size() - 1);
    DecodeRecordFrame(f.data(), static_cast<std::uint32_t>(f.size()), row++, record);
    benchmark::DoNotOptimize(TakeNewDevice(record, seen));
  }
  SetFrameRate(state);
}
BENCHMARK(BM_RecordDecodeWithDetection);

// Model naming over the devices' MAC texts: every rule family, early and
// late rules, and "UNKNOWN".
void BM_IdentifyModel(benchmark::State& state) {
  const auto& macs = Pool().deviceMacs;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(IdentifyModel(macs[i].c_str()));
    i = (i + 1) & (macs.size() - 1);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["lookups/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IdentifyModel);

}  // namespace

BENCHMARK_MAIN();

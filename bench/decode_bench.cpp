// Speed of the per-frame work of a scan, of the viewer's decoding and of
// model naming, on one core, over a realistic mix of frames.
//   quillan_bench [--benchmark_repetitions=5 ...]
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "decode_frame.h"
#include "detection.h"
#include "identify_model.h"
#include "log_format.h"
#include "sample_frames.h"

namespace {

using namespace quillan;

// Frames stored back to back, as in libpcap's buffer.
struct FramePool {
  std::vector<std::uint8_t> bytes;
  struct Frame {
    std::size_t offset;
    std::uint32_t length;
  };
  std::vector<Frame> frames;
  std::vector<std::string> deviceMacs;

  const std::uint8_t* Data(const Frame& f) const { return bytes.data() + f.offset; }
};

// `count` frames of the mix (a power of two) from 64 of the maker's devices
// among 500 ordinary hosts. 1024 frames (about 0.7 MB) stay in the caches,
// as frames do that libpcap has just handed over; 16384 (about 11 MB) do not.
const FramePool& Pool(std::size_t count) {
  static std::map<std::size_t, FramePool> pools;
  FramePool& p = pools[count];
  if (p.frames.empty()) {
    sample::FrameMix mix(1, 64);
    for (std::size_t i = 0; i < count; ++i) {
      const auto frame = mix.Next();
      p.frames.push_back({p.bytes.size(), static_cast<std::uint32_t>(frame.size())});
      p.bytes.insert(p.bytes.end(), frame.begin(), frame.end());
    }
    for (const auto& d : mix.Devices()) p.deviceMacs.push_back(sample::MacText(d.mac).data());
  }
  return p;
}

void SetFrameRate(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Hands the pool's frames, in order and round again, to `step(data, length)`,
// once per iteration.
template <class Step>
void RunOverPool(benchmark::State& state, Step step) {
  const FramePool& pool = Pool(static_cast<std::size_t>(state.range(0)));
  const auto& frames = pool.frames;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& f = frames[i];
    i = (i + 1) & (frames.size() - 1);
    step(pool.Data(f), f.length);
  }
  SetFrameRate(state);
}

// The per-frame state of a scan.
struct ScanState {
  FilterSettings filter = DefaultFilterSettings();
  PacketCounters counters;
  PacketSummary record{};
  SeenMacList seen;
};

// What the scan worker does with every frame apart from the log entry:
// decode with the gate and counters, then the detection test.
void BM_DecodeWithDetection(benchmark::State& state) {
  ScanState scan;
  std::size_t reported = 0;
  RunOverPool(state, [&](const std::uint8_t* data, std::uint32_t length) {
    DecodeFrame(data, length, scan.filter, scan.counters, scan.record);
    if (TakeNewDevice(scan.record, scan.seen)) ++reported;
    benchmark::DoNotOptimize(scan.record);
  });
  state.counters["devices"] = static_cast<double>(reported);
}
BENCHMARK(BM_DecodeWithDetection)->Arg(1024)->Arg(16384);

// The same as the front end's scan decodes on a trunk port: past up to two
// VLAN tags (the mix holds 802.1Q frames), with the sender's numbers and the
// header check that reads the tags again.
void BM_DecodeWithDetectionPastVlanTags(benchmark::State& state) {
  ScanState scan;
  FrameSender sender;
  std::size_t reported = 0;
  RunOverPool(state, [&](const std::uint8_t* data, std::uint32_t length) {
    DecodeFrame(data, length, scan.filter, scan.counters, scan.record, sender,
                TagReading::kVlanTags);
    if (TakeNewDevice(scan.record, data, length, scan.seen, TagReading::kVlanTags)) ++reported;
    benchmark::DoNotOptimize(scan.record);
  });
  state.counters["devices"] = static_cast<double>(reported);
}
BENCHMARK(BM_DecodeWithDetectionPastVlanTags)->Arg(1024)->Arg(16384);

// The same with the activity log's ARP entry composed as the worker does
// (the write itself is left out: it goes to the file system).
void BM_DecodeDetectAndArpEntry(benchmark::State& state) {
  ScanState scan;
  char entry[256];
  RunOverPool(state, [&](const std::uint8_t* data, std::uint32_t length) {
    DecodeFrame(data, length, scan.filter, scan.counters, scan.record);
    if (std::strcmp(scan.record.protocol, "ARP") == 0) {
      FormatArpEntry(entry, sizeof entry, scan.record);
      benchmark::DoNotOptimize(entry);
    }
    benchmark::DoNotOptimize(TakeNewDevice(scan.record, scan.seen));
  });
}
BENCHMARK(BM_DecodeDetectAndArpEntry)->Arg(1024)->Arg(16384);

// The capture file viewer's decoding, as `quillan read` lists the frames.
void BM_RecordDecode(benchmark::State& state) {
  PacketSummary record{};
  std::uint32_t row = 0;
  RunOverPool(state, [&](const std::uint8_t* data, std::uint32_t length) {
    DecodeRecordFrame(data, length, row++, record);
    benchmark::DoNotOptimize(record);
  });
}
BENCHMARK(BM_RecordDecode)->Arg(1024)->Arg(16384);

// Model naming over the devices' MAC texts: every rule family, early and
// late rules, and "UNKNOWN".
void BM_IdentifyModel(benchmark::State& state) {
  const auto& macs = Pool(1024).deviceMacs;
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

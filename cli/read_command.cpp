#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "commands.h"
#include "decode_frame.h"
#include "detection.h"
#include "device_line.h"
#include "frame_bytes.h"
#include "json_text.h"
#include "messages.h"
#include "output_buffer.h"
#include "pcap_api.h"
#include "read_output.h"
#include "read_progress.h"
#include "readable_links.h"
#include "time_text.h"

namespace quillan::cli {
namespace {

struct CaptureCloser {
  void operator()(pcap_t* p) const { pcap_close(p); }
};
using Capture = std::unique_ptr<pcap_t, CaptureCloser>;

// Rows the way the viewer lists them: number, protocol, source address.
void WriteFrameRow(OutputBuffer& out, const PacketSummary& r) {
  out.Append(r.id);
  out.Put('\t');
  out.Append(r.protocol);
  out.Put('\t');
  out.Append(r.srcIp);
  out.Put('\n');
}

// A field the frame does not carry is null in JSON, not its placeholder.
const char* Carried(const char* text, const char* placeholder) {
  return std::strcmp(text, placeholder) == 0 ? nullptr : text;
}

void WriteFrameJson(OutputBuffer& out, const PacketSummary& r) {
  out.Put('{');
  AppendJsonNumber(out, "number", r.id, true);
  AppendJsonMember(out, "protocol", r.protocol);
  AppendJsonMember(out, "src_ip", Carried(r.srcIp, kNoAddress));
  AppendJsonMember(out, "src_mac", Carried(r.srcMac, kNoMac));
  AppendJsonNumber(out, "src_port", r.srcPort);
  AppendJsonMember(out, "dst_ip", Carried(r.dstIp, kNoAddress));
  AppendJsonMember(out, "dst_mac", Carried(r.dstMac, kNoMac));
  AppendJsonNumber(out, "dst_port", r.dstPort);
  AppendJsonNumber(out, "captured_length", r.capLen);
  out.Append("}\n", 2);
}

// The detection's first test on the frame's own bytes: the source address
// (bytes 6-11, all captured) begins with the maker's OUI, the text
// that srcMac would then begin with. No other frame can report a device, so
// leaving the others undecoded changes nothing that --devices prints, and
// keeps it near the speed at which libpcap reads the file.
bool FromMakerOui(const u_char* data, std::uint32_t capturedLength) {
  const FrameBytes frame(data, capturedLength);
  return frame.Has(6, 6) && frame.U8(6) == kMakerOuiBytes[0] &&
         frame.U8(7) == kMakerOuiBytes[1] && frame.U8(8) == kMakerOuiBytes[2];
}

std::string Counted(std::uint64_t n, const char* thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

struct ReadResult {
  int last;  // pcap_next_ex's closing result: -2 at the end, -1 on a fault
  std::uint64_t frames;
};

// Hands every frame to `onFrame(header, data, number)` until the file ends
// or cannot be read further, a stop signal came or the output failed.
template <class OnFrame>
ReadResult ForEachFrame(pcap_t* capture, ReadProgress& progress, const ReadOutput& output,
                        OnFrame onFrame) {
  ReadResult result{0, 0};
  pcap_pkthdr* header = nullptr;
  const u_char* data = nullptr;
  while (!ReadStopSignals::Stopped() && !output.Failed() &&
         (result.last = pcap_next_ex(capture, &header, &data)) == 1) {
    onFrame(*header, data, result.frames);
    progress.Tick(++result.frames);
  }
  progress.Finish();
  return result;
}

}  // namespace

int RunRead(const ReadOptions& options) {
  const char* path = options.file.c_str();
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  Capture capture(pcap_open_offline(path, errbuf));
  if (!capture) {
    // libpcap names the file in some of its reasons and not in others.
    const std::string reason = errbuf;
    return Fail("Cannot open a record file: " +
                (reason.rfind(options.file, 0) == 0 ? reason : options.file + ": " + reason));
  }
  // Frames of another link type would come out as nonsense, so such a file
  // is refused before anything is printed.
  const ReadableLink* link = FindReadableLink(pcap_datalink(capture.get()));
  if (link == nullptr)
    return Fail(options.file + ": " + UnreadableLinkText(pcap_datalink(capture.get())));

  ReadStopSignals signals;
  ReadOutput output(STDOUT_FILENO, pcap_file(capture.get()));
  OutputBuffer& out = output.Buffer();
  ReadProgress progress(pcap_file(capture.get()), options.file);
  PacketSummary record{};
  ReadResult result{};
  SeenMacList seen;
  char capturedAt[text::kTimeTextBytes] = "";
  const bool json = options.json;
  // `vlan`: the device's VLAN, 0 for none (a cooked capture keeps no tag).
  auto reportNewDevice = [&](const pcap_pkthdr& h, bool senderSound, std::uint16_t vlan) {
    if (!IsMakerDeviceFrame(record) || !senderSound || !TakeNewDevice(record, seen)) return;
    if (json) text::WriteTimeText(capturedAt, h.ts.tv_sec, h.ts.tv_usec);
    WriteDeviceLine(out, record, vlan, path, capturedAt, json);
    output.LineDone(true);
  };
  if (options.devices && link->linkType == DLT_EN10MB) {
    // A capture from a trunk or mirror port: devices behind VLAN tags, as
    // the live scan finds them.
    const FilterSettings filter = DefaultFilterSettings();
    PacketCounters counters;
    FrameSender sender;
    result = ForEachFrame(
        capture.get(), progress, output,
        [&](const pcap_pkthdr& h, const u_char* data, std::uint64_t) {
          if (!FromMakerOui(data, h.caplen)) return;
          DecodeFrame(data, h.caplen, filter, counters, record, sender, TagReading::kVlanTags);
          reportNewDevice(h, EthernetSenderIsSound(data, h.caplen, TagReading::kVlanTags),
                          sender.vlan);
        });
  } else if (options.devices) {
    result = ForEachFrame(capture.get(), progress, output,
                          [&](const pcap_pkthdr& h, const u_char* data, std::uint64_t) {
                            if (link->sentByHost != nullptr && link->sentByHost(data, h.caplen))
                              return;
                            link->decodeRow(data, h.caplen, 0, record);
                            reportNewDevice(h, link->senderSound(data, h.caplen), 0);
                          });
  } else {
    result = ForEachFrame(capture.get(), progress, output,
                          [&](const pcap_pkthdr& h, const u_char* data, std::uint64_t n) {
                            link->decodeRow(data, h.caplen, static_cast<std::uint32_t>(n),
                                            record);
                            if (json)
                              WriteFrameJson(out, record);
                            else
                              WriteFrameRow(out, record);
                            output.LineDone(false);
                          });
  }
  output.Flush();
  // A reader that stopped reading (`| head -1`) ends the reading as a stop
  // signal does; what was written is counted, not what was found.
  const bool readerGone = output.Failed() && output.Error() == EPIPE;
  if (output.Failed() && !readerGone)
    return Fail("cannot write the output: " + ErrorText(output.Error()));
  if (readerGone || ReadStopSignals::Stopped()) {
    PrintMessage(Counted(output.LinesWritten(), options.devices ? "device" : "frame") +
                 (options.devices ? " found, " : " listed, ") +
                 Counted(result.frames, "frame") + " read (" +
                 (readerGone ? "output closed" : "stopped") + ")");
    return kExitOk;
  }
  if (result.last == -1) {
    return Fail(options.file + ": read error after " +
                std::to_string(result.frames) + " frames: " + pcap_geterr(capture.get()));
  }
  return kExitOk;
}

}  // namespace quillan::cli

// Writers of the record's texts from frame bytes, shared by the decoders of
// each link type. Offsets are those of an Ethernet frame; a decoder of another
// link type hands them a view in which the network packet starts where an
// Ethernet frame carries it. Every read is checked against the captured
// length: a text whose bytes are missing gets its placeholder.
#pragma once

#include <cstdint>
#include <cstring>

#include "frame_bytes.h"
#include "packet_summary.h"
#include "protocol_table.h"
#include "text_format.h"

namespace quillan::fields {

inline constexpr std::uint32_t kIpv4SrcOffset = 26;
inline constexpr std::uint32_t kIpv4DstOffset = 30;
inline constexpr std::uint32_t kPreviewBytes = 45;

inline void WriteMacAt(char* out, const FrameBytes& frame, std::uint32_t offset) {
  if (frame.Has(offset, 6))
    text::WriteMac(out, frame.At(offset));
  else
    text::WriteText(out, kNoMac);
}

inline void WriteIpAt(char* out, const FrameBytes& frame, std::uint32_t offset) {
  if (offset != 0 && frame.Has(offset, 4))
    text::WriteIpv4(out, frame.At(offset));
  else
    text::WriteText(out, kNoAddress);
}

inline void WritePortAt(char* out, const FrameBytes& frame, std::uint32_t offset) {
  if (offset != 0 && frame.Has(offset, 2))
    text::WriteDecimal(out, frame.Be16(offset));
  else
    text::WriteText(out, kNoPort);
}

// Bytes past the captured length end the preview: the field is NUL from there.
// The usual whole preview is a loop of fixed length, which the compiler turns
// into a few vector operations.
inline void WritePreview(char* out, const FrameBytes& frame) {
  if (frame.Has(0, kPreviewBytes)) {
    const std::uint8_t* bytes = frame.At(0);
    for (std::uint32_t i = 0; i < kPreviewBytes; ++i)
      out[i] = bytes[i] != 0 ? static_cast<char>(bytes[i]) : '.';
    out[kPreviewBytes] = '\0';
    return;
  }
  const std::uint32_t n = frame.Length();
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t b = frame.U8(i);
    out[i] = b != 0 ? static_cast<char>(b) : '.';
  }
  std::memset(out + n, 0, sizeof(PacketSummary::dataPreview) - n);
}

// IPv4 rows write their addresses before the gate is applied.
inline void WriteAddressesBeforeGate(ProtocolKind kind, const FrameBytes& frame,
                                     PacketSummary& out) {
  if (ProtocolRowOf(kind).addressesBeforeGate) {
    WriteIpAt(out.srcIp, frame, kIpv4SrcOffset);
    WriteIpAt(out.dstIp, frame, kIpv4DstOffset);
  }
}

inline void WriteRowTexts(const ProtocolRow& row, const ProtocolText& protocolText,
                          const FrameBytes& frame, PacketSummary& out) {
  static_assert(sizeof out.protocol == sizeof protocolText);
  text::WriteText(out.protocol, protocolText);
  // IPv4 rows with addresses already hold them from before the gate.
  if (!(row.addressesBeforeGate && row.srcIpOffset != 0)) {
    WriteIpAt(out.srcIp, frame, row.srcIpOffset);
    WriteIpAt(out.dstIp, frame, row.dstIpOffset);
  }
  WritePortAt(out.srcPort, frame, row.srcPortOffset);
  WritePortAt(out.dstPort, frame, row.dstPortOffset);
}

// The viewer's texts after the common ones: its own text for an IPv4 frame of
// another protocol, no gate, no counters, the row number as `id`.
inline void WriteViewerTexts(ProtocolKind kind, const FrameBytes& frame,
                             std::uint32_t rowNumber, PacketSummary& out) {
  static constexpr ProtocolText kViewerUnknownIp = "unknown IP package";
  const ProtocolRow& row = ProtocolRowOf(kind);
  WriteRowTexts(row, kind == ProtocolKind::kUnknownIp ? kViewerUnknownIp : row.text,
                frame, out);
  out.filtered = 0;
  out.totalPacket[0] = '\0';
  text::WriteDecimal(out.id, rowNumber);
}

}  // namespace quillan::fields

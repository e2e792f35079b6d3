#include "kernel_filter.h"

#include <cstdio>
#include <cstdlib>

#include "detection.h"
#include "protocol_table.h"

namespace quillan {
namespace {

// "ether[OFFSET:SIZE]": SIZE bytes of the frame from its first byte, in
// network byte order; a frame too short for them does not pass.
std::string FrameBytesAt(std::uint32_t offset, int size) {
  char text[32];
  std::snprintf(text, sizeof text, "ether[%u:%d]", static_cast<unsigned>(offset), size);
  return text;
}

// At least `digits` hexadecimal digits, so a value reads as its bytes.
std::string Hex(unsigned long value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*lx", digits, value);
  return text;
}

// The OUI as the first three bytes of a 32-bit word.
unsigned long OuiWord() {
  unsigned long word = 0;
  for (const std::uint8_t byte : kMakerOuiBytes) word = (word << 8) | byte;
  return word << 8;
}

// What detection asks of the header of a packet of this Ethernet type.
std::string SenderHeaderClauses(std::uint16_t type) {
  std::string clauses;
  for (const SenderHeaderCheck& c : kSenderHeaderChecks) {
    if (c.type != type) continue;
    const unsigned long full = c.bytes == 1 ? 0xff : 0xffff;
    std::string field = FrameBytesAt(c.offset, c.bytes);
    if (c.mask != full) field += " & " + Hex(c.mask, 2 * c.bytes);
    clauses += " and " + field + (c.atLeast ? " >= " : " = ") + Hex(c.value, 2 * c.bytes);
  }
  return clauses;
}

// A row whose record carries a sender address: selected, its header vouching
// for the address, and the address there and not 0.0.0.0 (detection's
// "0.0.0.0" text is the zero address).
std::string RowWithSender(const std::string& selects, std::uint16_t type, ProtocolKind kind) {
  const ProtocolRow& row = ProtocolRowOf(kind);
  return "(" + selects + SenderHeaderClauses(type) + " and " +
         FrameBytesAt(row.srcIpOffset, 4) + " != 0)";
}

}  // namespace

std::string DeviceFrameFilter() {
  const std::string type = FrameBytesAt(kTypeOffset, 2) + " = ";
  std::string rows;
  const auto add = [&rows](const std::string& clause) {
    rows += (rows.empty() ? "" : " or ") + clause;
  };
  for (const IpProtocolEntry& e : kIpProtocolRows) {
    if (ProtocolRowOf(e.kind).srcIpOffset == 0) continue;
    add(RowWithSender(type + Hex(kIpv4Type, 4) + " and ether[" +
                          std::to_string(kIpProtocolOffset) + "] = " +
                          std::to_string(e.protocol),
                      kIpv4Type, e.kind));
  }
  for (const EtherTypeEntry& e : kEtherTypeRows) {
    if (ProtocolRowOf(e.kind).srcIpOffset == 0) continue;
    add(RowWithSender(type + Hex(e.type, 4), e.type, e.kind));
  }
  return FrameBytesAt(kSrcMacOffset, 4) + " & 0xffffff00 = " + Hex(OuiWord(), 8) + " and (" +
         rows + ") and not vlan";
}

}  // namespace quillan

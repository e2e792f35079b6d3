// The link types whose frames `read` decodes, and what it says of the others.
#pragma once

#include <cstdint>
#include <string>

#include "packet_summary.h"

namespace quillan::cli {

struct ReadableLink {
  int linkType;  // libpcap's value (DLT_...)
  // The viewer's decoding of one frame into the record, `id` = row number.
  void (*decodeRow)(const std::uint8_t* frame, std::uint32_t capturedLength,
                    std::uint32_t rowNumber, PacketSummary& out);
  // True for a frame that the capturing host sent itself, which is never
  // one of the maker's devices; null where the link type does not tell.
  bool (*sentByHost)(const std::uint8_t* frame, std::uint32_t capturedLength);
  // Whether the frame's header vouches for the sender address the record
  // took from it.
  bool (*senderSound)(const std::uint8_t* frame, std::uint32_t capturedLength);
};

// The entry for a link type, or null when `read` does not decode it.
const ReadableLink* FindReadableLink(int linkType);

// Why a file of this link type is not read, naming it and the ones that are:
// "link type RAW (101) is not read; read takes EN10MB (1), ...", with the
// file's link-type numbers (pcap-linktype(7)).
std::string UnreadableLinkText(int linkType);

}  // namespace quillan::cli

/*
 * Looks up how to decode a capture's link type in one table, which also supplies the list in the
 * refusal message, so a new row extends both. FindReadableLink hands out a pointer into that
 * static table, or null, and the caller then asks UnreadableLinkText for the reason. The numbers
 * shown there are converted from the library's values to the file's.
 */
#include "readable_links.h"

#include "cooked_frame.h"
#include "decode_frame.h"
#include "detection.h"
#include "pcap_api.h"

namespace quillan::cli {
namespace {

// The format is a template argument, so each instance has the plain signature that ReadableLink's
// function pointers need.
template <CookedFormat kFormat>
void DecodeCookedRow(const std::uint8_t* frame, std::uint32_t capturedLength,
                     std::uint32_t rowNumber, PacketSummary& out) {
  DecodeCookedRecordFrame(kFormat, frame, capturedLength, rowNumber, out);
}

template <CookedFormat kFormat>
bool CookedSender(const std::uint8_t* frame, std::uint32_t capturedLength) {
  return CookedSenderIsSound(kFormat, frame, capturedLength);
}

template <CookedFormat kFormat>
bool CookedSentByHost(const std::uint8_t* frame, std::uint32_t capturedLength) {
  return IsOutgoingCookedFrame(kFormat, frame, capturedLength);
}

// The Ethernet row has no sentByHost, so callers must test that pointer before calling it.
const ReadableLink kReadableLinks[] = {
    {DLT_EN10MB, DecodeRecordFrame, nullptr, EthernetSenderIsSound},
    // What `tcpdump -i any` writes, by older and newer libpcap.
    {DLT_LINUX_SLL, DecodeCookedRow<CookedFormat::kSll>,
     CookedSentByHost<CookedFormat::kSll>, CookedSender<CookedFormat::kSll>},
    {DLT_LINUX_SLL2, DecodeCookedRow<CookedFormat::kSll2>,
     CookedSentByHost<CookedFormat::kSll2>, CookedSender<CookedFormat::kSll2>},
};

// The library hands out its DLT_ values; the file holds the LINKTYPE_
// values that pcap-linktype(7) lists. They differ for these few.
struct LinkTypeNumber {
  int dlt;
  int linkType;
};
constexpr LinkTypeNumber kFileNumbers[] = {
    {DLT_ATM_RFC1483, 100}, {DLT_RAW, 101},      {DLT_SLIP_BSDOS, 102},
    {DLT_PPP_BSDOS, 103},   {DLT_ATM_CLIP, 106},
};

int FileLinkType(int dlt) {
  for (const LinkTypeNumber& n : kFileNumbers)
    if (n.dlt == dlt) return n.linkType;
  // A value outside the table passes through: DLT_EN10MB stays 1, while DLT_RAW becomes 101.
  return dlt;
}

std::string LinkTypeText(int dlt) {
  const char* name = pcap_datalink_val_to_name(dlt);
  return std::string(name ? name : "unnamed") + " (" + std::to_string(FileLinkType(dlt)) + ")";
}

}  // namespace

const ReadableLink* FindReadableLink(int linkType) {
  for (const ReadableLink& link : kReadableLinks)
    if (link.linkType == linkType) return &link;
  return nullptr;
}

std::string UnreadableLinkText(int linkType) {
  std::string readable;
  for (const ReadableLink& link : kReadableLinks)
    readable += (readable.empty() ? "" : ", ") + LinkTypeText(link.linkType);
  return "link type " + LinkTypeText(linkType) + " is not read; read takes " + readable;
}

}  // namespace quillan::cli

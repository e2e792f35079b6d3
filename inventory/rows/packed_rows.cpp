/*
 * Packs rows into a compact byte string and reads them back. Numbers take one to ten bytes and
 * text is its length followed by its bytes; neither field names nor a version are written, so both
 * sides must use the same table. Readers cut what they use from the front of `in`, which lets
 * packed rows follow one another. After a failure, `in` and the row may be half processed.
 */
#include "packed_rows.h"

#include <cstdint>

namespace quillan::inventory {
namespace {

void PutNumber(std::int64_t value, std::string& out) {
  // Zigzag, so that small negative numbers stay short too.
  std::uint64_t v = (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
  // Seven bits a byte, lowest first, the top bit set while more follow. 300 becomes 600 by zigzag
  // and is written as D8 04.
  while (v >= 0x80) {
    out.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

bool GetNumber(std::string_view& in, std::int64_t& value) {
  std::uint64_t v = 0;
  // Ten bytes cover 64 bits; a tenth that still announces another is refused.
  for (int shift = 0; shift < 64; shift += 7) {
    if (in.empty()) return false;
    const auto byte = static_cast<unsigned char>(in.front());
    in.remove_prefix(1);
    v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) {
      value = static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
      return true;
    }
  }
  return false;
}

void PutText(std::string_view text, std::string& out) {
  PutNumber(static_cast<std::int64_t>(text.size()), out);
  out.append(text);
}

bool GetText(std::string_view& in, std::string& text) {
  std::int64_t size = 0;
  // The size comes from the input, so it is checked against what is left before any text is taken.
  if (!GetNumber(in, size) || size < 0 || static_cast<std::uint64_t>(size) > in.size()) return false;
  text.assign(in.substr(0, static_cast<std::size_t>(size)));
  in.remove_prefix(static_cast<std::size_t>(size));
  return true;
}

}  // namespace

template <typename Row>
void PackRow(const Table<Row>& table, const Row& row, std::string& out) {
  for (const Field<Row>& f : table.fields) {
    const Value v = f.get(row);
    if (const auto* number = std::get_if<std::int64_t>(&v))
      PutNumber(*number, out);
    else
      PutText(std::get<std::string_view>(v), out);
  }
}

template <typename Row>
bool UnpackRow(const Table<Row>& table, std::string_view& in, Row& row) {
  // The reset gives fields outside the table, such as an event's arrival, their defaults.
  row = Row{};
  for (const Field<Row>& f : table.fields) {
    Cell cell;
    // Must agree with the getters: kText and kName fields yield text, the others numbers.
    const bool text = f.type == ColumnType::kText || f.type == ColumnType::kName;
    std::string why;
    if (!(text ? GetText(in, cell.text) : GetNumber(in, cell.number)) || !f.set(row, cell, why))
      return false;
  }
  return true;
}

// The template bodies are in this file, so a further row type needs its own pair of lines here to
// link.
template void PackRow(const Table<DeviceRow>&, const DeviceRow&, std::string&);
template void PackRow(const Table<EventRow>&, const EventRow&, std::string&);
template bool UnpackRow(const Table<DeviceRow>&, std::string_view&, DeviceRow&);
template bool UnpackRow(const Table<EventRow>&, std::string_view&, EventRow&);
template void PackRow(const Table<Ipv6AddressRow>&, const Ipv6AddressRow&, std::string&);
template bool UnpackRow(const Table<Ipv6AddressRow>&, std::string_view&, Ipv6AddressRow&);

// A touch has no table; this order and that of UnpackTouch must stay the same.
void PackTouch(const LastSeenTouch& touch, std::string& out) {
  PutText(touch.sensor, out);
  PutText(touch.mac, out);
  PutNumber(touch.lastSeen, out);
}

bool UnpackTouch(std::string_view& in, LastSeenTouch& touch) {
  return GetText(in, touch.sensor) && GetText(in, touch.mac) && GetNumber(in, touch.lastSeen);
}

}  // namespace quillan::inventory

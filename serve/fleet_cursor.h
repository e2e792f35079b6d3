// Keyset cursors: the sort key of the last row a page showed, as an opaque
// URL-safe token. The next page starts strictly after that key, so paging
// costs the same wherever it is, and rows added meanwhile are not shown twice.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillan::serve {

// The error a FleetView gives for a cursor that is not one of its own: the
// client's fault (400), not the store's.
inline constexpr char kBadCursorError[] = "the cursor is not valid";

// The key's fields as lower-case hex of their bytes, separated by '.'.
std::string EncodeCursor(const std::vector<std::string>& fields);

// The fields back; nullopt when `cursor` is not one of ours or does not have
// `fieldCount` fields.
std::optional<std::vector<std::string>> DecodeCursor(const std::string& cursor,
                                                     std::size_t fieldCount);

// A live page's place in the order the inventory received its events: after
// the event received as number `arrival` (0: before the first).
std::string ArrivalCursor(std::int64_t arrival);
// The number back; "" is 0. Nullopt when it is not one of ours.
std::optional<std::int64_t> ArrivalOf(const std::string& cursor);

}  // namespace quillan::serve

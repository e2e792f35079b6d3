// Rows kept as bytes while they wait for the store: each column of the
// declared table one after another, numbers as varints and text with its
// length. A new device's row and event take about 150 bytes so instead of
// 600 as strings, which is what a burst of new devices waiting behind a
// commit costs.
#pragma once

#include <string>
#include <string_view>

#include "inventory_rows.h"
#include "row_declaration.h"

namespace quillan::inventory {

template <typename Row>
void PackRow(const Table<Row>& table, const Row& row, std::string& out);
// Reads one row from the front of `in` and moves past it; false when the
// bytes are not a row packed by PackRow with this table.
template <typename Row>
bool UnpackRow(const Table<Row>& table, std::string_view& in, Row& row);

void PackTouch(const LastSeenTouch& touch, std::string& out);
bool UnpackTouch(std::string_view& in, LastSeenTouch& touch);

}  // namespace quillan::inventory

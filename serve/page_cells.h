// The cells of the pages' tables. Each cell carries its column's heading,
// so that on a narrow screen a row can become a card that names every
// value; states are badges (colour and a mark, never colour alone); times
// are <time> elements that the script shows as "12 min ago", the exact time
// on hover and focus.
#pragma once

#include <string>

#include "fleet_view.h"

namespace quillan::serve {

// A cell of HTML already escaped.
std::string Cell(const char* heading, const std::string& html, const char* cls = nullptr);
// A cell of plain text.
std::string TextCell(const char* heading, const std::string& text, const char* cls = nullptr);
std::string TimeCell(const char* heading, Millis time);
std::string MacCell(const char* heading, const std::string& mac);

// A state's word as a badge: a device state, a sensor state or an event's
// kind, told apart by the style sheet through data-state.
std::string Badge(const std::string& word);
// <time> for `time`, "-" for none.
std::string TimeHtml(Millis time);
std::string MacLinkHtml(const std::string& mac);

// An event's kind as a badge; an ip-conflict names the other MAC.
std::string EventKindHtml(const Event& e);

}  // namespace quillan::serve

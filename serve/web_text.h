// Texts as each output needs them. Sensor and adapter names come from the
// network or an operator and may hold any byte: every writer here makes
// them safe for its format (HTML, JSON, Prometheus labels, CSV), and bytes
// that are not UTF-8 become U+FFFD.
#pragma once

#include <optional>
#include <string>

#include "fleet_view.h"
#include "time_text.h"

namespace quillan::serve {

// For HTML text and attribute values (quoted): & < > " ' escaped.
std::string Html(const std::string& text);

// A quoted JSON string; control characters escaped.
std::string JsonString(const std::string& text);

// A Prometheus label value (without its quotes): \ " and line ends escaped.
std::string LabelValue(const std::string& text);


// For a URL's query: every byte but unreserved ones percent-encoded.
std::string UrlEncode(const std::string& text);

// Times as every output writes them: "2026-12-15T09:24:10.123Z".
using text::TimeText;

}  // namespace quillan::serve

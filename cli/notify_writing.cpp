#include "notify_writing.h"

#include "inventory_lines.h"
#include "json_text.h"

namespace quillan::cli {

notify::EventWriting FrontEndWriting() {
  notify::EventWriting w;
  w.json = [](const inventory::EventRow& e) {
    std::string text;
    {
      OutputBuffer out(text);
      WriteEventLine(out, e, RowFormat::kJson);
    }
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  };
  w.time = [](inventory::Millis t) { return EventTimeText(t); };
  w.jsonString = [](const std::string& s) {
    std::string text;
    {
      OutputBuffer out(text);
      AppendJsonString(out, s.c_str());
    }
    return text;
  };
  return w;
}

}  // namespace quillan::cli

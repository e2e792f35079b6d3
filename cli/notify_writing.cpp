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

void WriteChannelLines(OutputBuffer& out, const std::vector<notify::DeliveryCounts>& channels,
                       const char* first) {
  for (const notify::DeliveryCounts& c : channels) {
    const std::string pending = std::to_string(c.pending), failed = std::to_string(c.failed),
                      sent = std::to_string(c.sent),
                      last = c.lastSent == 0 ? "-" : EventTimeText(c.lastSent);
    std::vector<const char*> fields = {c.channel.c_str(), pending.c_str(), failed.c_str(),
                                       sent.c_str(), last.c_str()};
    if (first != nullptr) fields.insert(fields.begin(), first);
    WriteFieldsLine(out, fields.data(), fields.size(), RowFormat::kText);
  }
}

}  // namespace quillan::cli

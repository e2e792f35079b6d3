#include "device_line.h"

#include <cstdio>

#include "identify_model.h"
#include "json_text.h"

namespace quillan::cli {

void WriteDeviceLine(OutputBuffer& out, const PacketSummary& record, std::uint16_t vlan,
                     const char* source, const char* time, bool json) {
  const char* model = IdentifyModel(record.srcMac);
  char vlanText[8] = "-";
  if (vlan != 0) std::snprintf(vlanText, sizeof vlanText, "%u", static_cast<unsigned>(vlan));
  if (json) {
    out.Put('{');
    AppendJsonMember(out, "mac", record.srcMac, true);
    AppendJsonMember(out, "model", model);
    AppendJsonMember(out, "ip", record.srcIp);
    AppendJsonNumber(out, "vlan", vlanText);
    AppendJsonMember(out, "adapter", source);
    AppendJsonMember(out, "first_seen", time);
    out.Append("}\n", 2);
    return;
  }
  out.Append(record.srcMac);
  out.Put('\t');
  out.Append(model);
  out.Put('\t');
  out.Append(record.srcIp);
  out.Put('\t');
  out.Append(vlanText);
  out.Put('\n');
}

}  // namespace quillan::cli

#include "device_line.h"

#include "identify_model.h"
#include "json_text.h"

namespace quillan::cli {

void WriteDeviceLine(OutputBuffer& out, const PacketSummary& record,
                     const char* source, const char* time, bool json) {
  const char* model = IdentifyModel(record.srcMac);
  if (json) {
    out.Put('{');
    AppendJsonMember(out, "mac", record.srcMac, true);
    AppendJsonMember(out, "model", model);
    AppendJsonMember(out, "ip", record.srcIp);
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
  out.Put('\n');
}

}  // namespace quillan::cli

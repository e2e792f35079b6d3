#include <unistd.h>

#include "commands.h"
#include "identify_model.h"
#include "mac_input.h"
#include "messages.h"
#include "output_buffer.h"

namespace quillan::cli {

int RunIdentify(const std::vector<std::string>& macs) {
  OutputBuffer out(STDOUT_FILENO);
  int status = kExitOk;
  for (const std::string& input : macs) {
    char mac[kMacTextLength + 1];
    if (!NormalizeMac(input.c_str(), mac)) {
      // Keep the order of answers and complaints as the arguments give it.
      out.Flush();
      status = Fail("not a MAC address: '" + input + "'");
      continue;
    }
    out.Append(mac, kMacTextLength);
    out.Put('\t');
    out.Append(IdentifyModel(mac));
    out.Put('\n');
  }
  if (!out.Flush()) return Fail("cannot write the output: " + ErrorText(out.Error()));
  return status;
}

}  // namespace quillan::cli

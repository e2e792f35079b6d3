// Which events go where: the rules' match, and the conflicts and flapping
// said once while they last (a watcher restarted in the middle of one, or a
// further MAC joining it, says it again; people need it once).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "channel.h"
#include "delivery_state.h"
#include "notify_config.h"

namespace quillan::notify {

// The channels of every rule that matches `event`, each once, in the
// configuration's order of rules.
std::vector<std::string> ChannelsFor(const inventory::EventRow& event,
                                     const std::vector<RuleConfig>& rules);

// The channels of every rule that names the notice's state (and whose
// sensors, if given, hold its sensor; rules that filter models or states
// are about devices and take no notice).
std::vector<std::string> ChannelsFor(const SensorNotice& notice,
                                     const std::vector<RuleConfig>& rules);

// What is open now; Admit says whether an event is news, and writes what it
// opens or closes into the flush that will record it.
class OpenMatters {
 public:
  explicit OpenMatters(std::set<OpenMatter> open) : open_(std::move(open)) {}
  bool Admit(const inventory::EventRow& event, Flush& flush);

 private:
  std::set<OpenMatter> open_;
};

}  // namespace quillan::notify

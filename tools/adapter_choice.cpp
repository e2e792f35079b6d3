/*
 * Maps between the text shown for a capture adapter and its device name, and decides whether a new
 * choice differs from the last one.
 */
#include "adapter_choice.h"

namespace quillan::tools {

const char* AdapterShownText(const pcap_if_t& adapter) {
  if (adapter.description != nullptr) return adapter.description;
  return adapter.name != nullptr ? adapter.name : "";
}

const char* MatchingShownText(const pcap_if_t* adapters, const std::string& text) {
  const char* match = nullptr;
  // The walk does not stop at a match: the last adapter in list order decides.
  for (const pcap_if_t* a = adapters; a != nullptr; a = a->next) {
    const char* shown = AdapterShownText(*a);
    if (text == shown) match = shown;
  }
  return match;
}

std::string AdapterNameFor(const pcap_if_t* adapters, const std::string& text) {
  // Stays as the result when no adapter matches, so a device name passes through unchanged. Among
  // equal texts the last adapter wins.
  std::string result = text;
  for (const pcap_if_t* a = adapters; a != nullptr; a = a->next)
    if (text == AdapterShownText(*a)) result = a->name != nullptr ? a->name : "";
  return result;
}

bool TakeAdapterChoice(const std::string& chosen, std::string& slot0,
                       AdapterChoiceMemory memory) {
  slot0 = chosen;
  if (memory.firstAdapterChoice) {
    memory.lastAdapter = chosen;
    memory.firstAdapterChoice = 0;
  }
  // The first choice was stored as lastAdapter just above, so it yields false; later, "a" followed
  // by "b" yields true.
  const bool stop = memory.lastAdapter != slot0;
  memory.lastAdapter = chosen;
  return stop;
}

}  // namespace quillan::tools

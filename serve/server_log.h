// What the server says on standard error (the journal, under systemd):
// faults of the store that a page does not show, since they may name files
// or the database's own words. One text is said at most once in a while,
// so that many requests meeting one fault make one line.
#pragma once

#include <string>

namespace quillan::serve {

void LogFault(const std::string& text);

// What a page or an answer says while the inventory's server cannot be
// reached; a reader's error starts with it then (reopening_reader.h).
inline constexpr char kStoreUnavailable[] = "the inventory is unavailable";

// What a page or an answer shows in place of what the store did not give:
// 503 while the store is unavailable, 500 for any other fault.
struct StoreFaultAnswer {
  int status;
  std::string words;
};

// A store's failure, said in the log; returns what is shown in its place.
StoreFaultAnswer StoreFault(const std::string& error);

}  // namespace quillan::serve

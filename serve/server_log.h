// What the server says on standard error (the journal, under systemd):
// faults of the store that a page does not show, since they may name files
// or the database's own words. One text is said at most once in a while,
// so that many requests meeting one fault make one line.
#pragma once

#include <string>

namespace quillan::serve {

void LogFault(const std::string& text);

// A store's failure, said in the log; returns what a page or an answer
// shows in its place.
std::string StoreFault(const std::string& error);

}  // namespace quillan::serve

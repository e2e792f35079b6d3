/*
 * Decides whether a request's `Host` value names this server. The constructor builds the accepted
 * names once, and Allows reduces each header value to its bare name in lower case before looking
 * for an exact match. Off the loopback every value passes.
 */
#include "host_names.h"

#include <algorithm>
#include <cctype>

namespace quillan::serve {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The name in a `Host` value: "[::1]:10380" -> "[::1]", "Example:80" -> "example".
std::string NameOf(const std::string& host) {
  std::string name = host;
  const std::size_t colon = name.rfind(':');
  const std::size_t bracket = name.rfind(']');
  // The last colon starts a port only if it stands after any bracket: in "[::1]" it lies inside,
  // so nothing is cut. What follows must also be all digits, so "example:abc" stays whole and
  // matches no plain name.
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    const std::string port = name.substr(colon + 1);
    if (!port.empty() && std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
      name.resize(colon);
  }
  // A fully qualified name may end with the root's dot.
  if (name.size() > 1 && name.back() == '.') name.pop_back();
  return Lower(name);
}

}  // namespace

HostNames::HostNames(const ListenAddress& address, std::vector<std::string> more)
    : any_(!address.loopback) {
  names_ = {"localhost",
            address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host};
  for (std::string& name : more) names_.push_back(Lower(std::move(name)));
}

bool HostNames::Allows(const std::string& host) const {
  if (any_ || host.empty()) return true;
  const std::string name = NameOf(host);
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

bool ValidHostName(const std::string& name) {
  if (name.empty() || name.size() > 253 || name.front() == '.' || name.front() == '-') return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.';
  });
}

}  // namespace quillan::serve

// The pages' style sheet and script, compiled into the program: no path of
// a URL ever reaches the file system.
#pragma once

#include <string_view>

namespace quillan::serve {

struct WebAsset {
  std::string_view path;  // "/assets/..."
  std::string_view contentType;
  std::string_view body;
};

// The asset at `path`, or null.
const WebAsset* FindAsset(std::string_view path);

}  // namespace quillan::serve

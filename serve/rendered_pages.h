// A response made only from shared answers (fleet_view.h), kept with the
// answers it was made from: while the view hands out the same objects,
// every caller gets the kept bytes instead of rendering a hundred rows
// again. It adds no staleness: a new answer is a new object, and the page
// is made anew from it.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "web_exchange.h"

namespace quillan::serve {

class RenderedPages {
 public:
  using Sources = std::vector<std::shared_ptr<const void>>;
  explicit RenderedPages(std::size_t most = 64) : most_(most) {}

  // The response kept for `key` if it was made from exactly `from`;
  // otherwise `render()`, kept for the next caller when it succeeded. When
  // full, the pages whose answers are gone (replaced, or never shared, as a
  // later page's) make room first.
  WebResponse Get(const std::string& key, const Sources& from,
                  const std::function<WebResponse()>& render);

 private:
  // Weak: a kept page does not keep its answers alive, and an answer is
  // known by its control block, which no other answer can have while this
  // points at it.
  using Watched = std::vector<std::weak_ptr<const void>>;
  struct Kept {
    Watched from;
    std::shared_ptr<const WebResponse> response;
  };
  static bool Same(const Watched& kept, const Sources& from);
  std::size_t most_;
  std::mutex lock_;
  std::map<std::string, Kept> kept_;
};

}  // namespace quillan::serve

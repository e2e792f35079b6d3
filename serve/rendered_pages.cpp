#include "rendered_pages.h"

namespace quillan::serve {

WebResponse RenderedPages::Get(const std::string& key, Sources from,
                               const std::function<WebResponse()>& render) {
  {
    std::shared_ptr<const WebResponse> kept;
    {
      std::lock_guard<std::mutex> hold(lock_);
      const auto found = kept_.find(key);
      if (found != kept_.end() && found->second.from == from) kept = found->second.response;
    }
    if (kept) return *kept;
  }
  auto made = std::make_shared<const WebResponse>(render());
  if (made->status == 200) {
    std::lock_guard<std::mutex> hold(lock_);
    if (kept_.size() >= most_ && kept_.count(key) == 0) kept_.clear();  // many views: start again
    kept_[key] = {std::move(from), made};
  }
  return *made;
}

}  // namespace quillan::serve

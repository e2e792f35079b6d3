#include "rendered_pages.h"

#include <algorithm>

namespace quillan::serve {

bool RenderedPages::Same(const Watched& kept, const Sources& from) {
  return std::equal(kept.begin(), kept.end(), from.begin(), from.end(),
                    [](const std::weak_ptr<const void>& k, const std::shared_ptr<const void>& f) {
                      return !k.owner_before(f) && !f.owner_before(k);
                    });
}

WebResponse RenderedPages::Get(const std::string& key, const Sources& from,
                               const std::function<WebResponse()>& render) {
  {
    std::shared_ptr<const WebResponse> kept;
    {
      std::lock_guard<std::mutex> hold(lock_);
      const auto found = kept_.find(key);
      if (found != kept_.end() && Same(found->second.from, from)) kept = found->second.response;
    }
    if (kept) return *kept;
  }
  auto made = std::make_shared<const WebResponse>(render());
  if (made->status == 200) {
    std::lock_guard<std::mutex> hold(lock_);
    if (kept_.size() >= most_ && kept_.count(key) == 0) {
      std::erase_if(kept_, [](const auto& entry) {
        const Watched& answers = entry.second.from;
        return std::any_of(answers.begin(), answers.end(),
                           [](const std::weak_ptr<const void>& a) { return a.expired(); });
      });
      if (kept_.size() >= most_) kept_.clear();  // many views at once: start again
    }
    kept_[key] = {Watched(from.begin(), from.end()), made};
  }
  return *made;
}

}  // namespace quillan::serve

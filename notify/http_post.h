// One HTTP(S) POST over libcurl, bounded in time, with the peer's
// certificate checked: what every HTTP channel sends through.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace quillan::notify {

struct HttpAnswer {
  long status = 0;       // 0: no answer (the error says why)
  std::string body;      // the start of what came back
  std::string error;     // libcurl's words when there was no answer
};

// `headers`: "Name: value" lines.
HttpAnswer HttpPost(const std::string& url, const std::vector<std::string>& headers,
                    const std::string& body, const std::atomic<bool>& stop);

// "HTTP 200: ok" or "no answer: ..."; a 2xx status is a delivery.
std::string AnswerText(const HttpAnswer& answer);
inline bool Delivered(const HttpAnswer& a) { return a.status >= 200 && a.status < 300; }

}  // namespace quillan::notify

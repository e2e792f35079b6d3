// One HTTP(S) POST over libcurl, bounded in time, with the peer's
// certificate checked: what every HTTP channel sends through.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace quillan::notify {

struct HttpAnswer {
  long status = 0;       // 0: no answer (the error says why)
  std::string body;      // the start of what came back
  std::string error;     // libcurl's words when there was no answer
};

// `headers`: "Name: value" lines; `caFile`: the channel's own authorities
// (empty: the system's).
HttpAnswer HttpPost(const std::string& url, const std::vector<std::string>& headers,
                    const std::string& body, const std::string& caFile,
                    const std::atomic<bool>& stop);

// The server's certificate is checked against `caFile`'s certificates only,
// when one is given.
void TrustOnly(CURL* curl, const std::string& caFile);

// libcurl's progress callback for a transfer that a stop ends: one under
// way is given a short grace to finish first, since its answer may already
// be on its way (cutting it then would send it again after a restart).
struct TransferStop {
  explicit TransferStop(const std::atomic<bool>& s) : stop(&s) {}
  const std::atomic<bool>* stop;
  std::chrono::steady_clock::time_point seen{};
};
int EndOnStop(void* transferStop, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

// The bounds every transfer here keeps: a time to connect and a time for
// the whole, no signals, an end on a stop (after its grace), libcurl's
// words in `errorText` (CURL_ERROR_SIZE). `transferStop` and `errorText`
// must outlive the transfer.
void BoundTransfer(CURL* curl, long transferSeconds, TransferStop& transferStop, char* errorText);

// "HTTP 200: ok" or "no answer: ..."; a 2xx status is a delivery.
std::string AnswerText(const HttpAnswer& answer);
inline bool Delivered(const HttpAnswer& a) { return a.status >= 200 && a.status < 300; }

}  // namespace quillan::notify

// libcurl's easy interface for one POST. A stop ends a transfer under way
// through the progress callback, so that the notifier ends at once.
#include "http_post.h"

#include <curl/curl.h>

namespace quillan::notify {
namespace {

// The time to connect counts towards the whole transfer's time: a connection that took 8 seconds
// leaves 22 for sending the request and reading the answer.
constexpr long kConnectSeconds = 10;
constexpr long kTransferSeconds = 30;
// Enough of an answer to show; the rest is read and let go.
constexpr std::size_t kKeptAnswer = 2048;

// libcurl takes a return value other than the number of bytes offered as a failed write and ends
// the transfer, so n is returned even when less is kept. With 2000 bytes kept and 500 arriving, 48
// are appended and 500 returned.
std::size_t Keep(char* data, std::size_t size, std::size_t count, void* to) {
  auto* body = static_cast<std::string*>(to);
  const std::size_t n = size * count;
  if (body->size() < kKeptAnswer) body->append(data, std::min(n, kKeptAnswer - body->size()));
  return n;
}


// Once per process, before any thread sends.
struct CurlOnce {
  CurlOnce() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

constexpr auto kStopGrace = std::chrono::seconds(2);

}  // namespace

// The first call that sees the stop only notes the time in `seen`. Later calls let the transfer go
// on until more than kStopGrace has passed, then return 1, which makes libcurl abort it.
int EndOnStop(void* transferStop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<TransferStop*>(transferStop);
  if (!t->stop->load()) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (t->seen == std::chrono::steady_clock::time_point{}) t->seen = now;
  return now - t->seen > kStopGrace ? 1 : 0;
}

void BoundTransfer(CURL* curl, long transferSeconds, TransferStop& transferStop, char* errorText) {
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, transferSeconds);
  // Without this libcurl may use signals to time out name lookups, which does not suit a process
  // with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Progress calls are off by default; EndOnStop would not be called without this.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, EndOnStop);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transferStop);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
}

void TrustOnly(CURL* curl, const std::string& caFile) {
  if (caFile.empty()) return;
  curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  // libcurl may have a default certificate directory built in. It is cleared so that only caFile's
  // authorities count.
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
}

HttpAnswer HttpPost(const std::string& url, const std::vector<std::string>& headers,
                    const std::string& body, const std::string& caFile,
                    const std::atomic<bool>& stop) {
  // A local static is built once, even if several workers make their first post at the same
  // moment: the others wait for it.
  static CurlOnce once;
  HttpAnswer answer;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    answer.error = "libcurl could not start";
    return answer;
  }
  curl_slist* list = nullptr;
  for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
  char errorText[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // libcurl does not copy these bytes, so `body` has to live until the transfer is over. The
  // explicit size lets it hold zero bytes.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Keep);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  TrustOnly(curl, caFile);
  TransferStop transferStop(stop);
  BoundTransfer(curl, kTransferSeconds, transferStop, errorText);
  const CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) {
    // An answer such as 500 also comes here, since the transfer itself worked; Delivered judges
    // the status.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  } else {
    // libcurl does not fill the buffer for every error, so the code's general text stands in when
    // it is empty.
    answer.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(rc);
  }
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return answer;
}

std::string AnswerText(const HttpAnswer& a) {
  if (a.status == 0) return "no answer: " + a.error;
  std::string body = a.body;
  // Control bytes become spaces and trailing spaces go, which keeps the answer on one line: status
  // 200 with "ok\n" gives "HTTP 200: ok".
  for (char& c : body)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  while (!body.empty() && body.back() == ' ') body.pop_back();
  return "HTTP " + std::to_string(a.status) + (body.empty() ? "" : ": " + body);
}

}  // namespace quillan::notify

// Mail through an SMTP server with libcurl: a plain-text message whose
// subject says what happened, over TLS (smtps://) or STARTTLS, which smtp://
// requires unless the configuration says starttls: false. Header values are
// made of stored texts without line ends, so no text adds a header.
#include <curl/curl.h>

#include <ctime>

#include <openssl/evp.h>

#include "event_text.h"
#include "http_channels.h"
#include "http_post.h"

namespace quillan::notify {
namespace {

constexpr long kTransferSeconds = 60;

// Replaces byte for byte, so the length stays the same; tabs become spaces as well as line ends.
// Without the cast, the bytes of UTF-8 letters would be negative where char is signed and would be
// blanked too.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

// RFC 2047 for a subject beyond ASCII.
std::string EncodedWord(const std::string& text) {
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii) return text;
  // Base64 writes 4 characters for every 3 bytes begun, and EVP_EncodeBlock adds a NUL. For 7
  // bytes that is 4 * 3 + 1 = 13; the call returns 12, and the resize drops the NUL.
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(n));
  return "=?UTF-8?B?" + out + "?=";
}

// The time is broken down as UTC, which is what makes the fixed +0000 true. gmtime_r fills the
// local struct instead of a buffer shared between threads.
std::string MailDate() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
  return text;
}

// The text is borrowed, so it has to outlive the transfer; `at` counts the bytes already handed
// over.
struct Upload {
  const std::string* text;
  std::size_t at = 0;
};

// libcurl's read callback. With room for 4 bytes and a text of 10 it gives 4, 4, 2 and then 0,
// which libcurl takes as the end of the upload.
std::size_t Give(char* to, std::size_t size, std::size_t count, void* from) {
  auto* u = static_cast<Upload*>(from);
  const std::size_t n = std::min(size * count, u->text->size() - u->at);
  u->text->copy(to, n, u->at);
  u->at += n;
  return n;
}


class EmailChannel : public Channel {
 public:
  EmailChannel(ChannelConfig c, EventWriting w) : c_(std::move(c)), w_(std::move(w)) {}

  // The subject's line, then the text.
  std::string Render(const Rollup& rollup) const override {
    // Send splits the payload at its first line end, so the title must not contain one itself.
    return OneLine("quillan: " + RollupTitle(rollup)) + "\n" + RollupBody(rollup, w_);
  }
  std::string RenderTest() const override {
    return "quillan: a test\nquillan notify --test: this channel works\n";
  }

  // Builds the whole message in memory, then makes one blocking transfer with a handle of its own.
  // The Message-ID is made from `id`, so repeated attempts at one delivery carry the same one.
  ChannelAnswer Send(const std::string& payload, const std::string& id,
                     const std::atomic<bool>& stop) override {
    const std::size_t end = payload.find('\n');
    const std::string subject = payload.substr(0, end);
    // A payload without a line end is all subject: substr(0, npos) above takes everything, and the
    // text stays empty.
    const std::string text = end == std::string::npos ? "" : payload.substr(end + 1);
    std::string to;
    for (const std::string& r : c_.to) to += (to.empty() ? "" : ", ") + OneLine(r);
    std::string message = "Date: " + MailDate() + "\r\nFrom: " + OneLine(c_.from) + "\r\nTo: " +
                          to + "\r\nSubject: " + EncodedWord(subject) + "\r\nMessage-ID: <" + id +
                          "@quillan>\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\n"
                          "Content-Transfer-Encoding: 8bit\r\n\r\n";
    // Mail lines end in CR LF, while the payload's end in a bare line feed.
    for (char c : text) {
      if (c == '\n') message += "\r\n";
      else message += c;
    }

    CURL* curl = curl_easy_init();
    if (curl == nullptr) return {false, "libcurl could not start"};
    curl_slist* recipients = nullptr;
    // curl_slist_append copies the string, so the temporary may go; libcurl does not copy the list
    // itself, which must therefore last until the transfer is over.
    for (const std::string& r : c_.to) recipients = curl_slist_append(recipients, ("<" + r + ">").c_str());
    const std::string from = "<" + c_.from + ">";
    Upload upload{&message};
    char errorText[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, c_.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // With CURLUSESSL_ALL the transfer fails when the server offers no TLS, instead of going on in
    // plain text.
    if (c_.startTls) curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    TrustOnly(curl, c_.caFile);
    if (!c_.username.empty()) curl_easy_setopt(curl, CURLOPT_USERNAME, c_.username.c_str());
    if (!c_.password.empty()) curl_easy_setopt(curl, CURLOPT_PASSWORD, c_.password.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, Give);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    TransferStop transferStop(stop);
    BoundTransfer(curl, kTransferSeconds, transferStop, errorText);
    const CURLcode rc = curl_easy_perform(curl);
    long code = 0;
    // The reply code belongs to the handle, so it is read before the cleanup.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK)
      return {false, std::string("not sent: ") + (errorText[0] != '\0' ? errorText : curl_easy_strerror(rc))};
    return {true, "SMTP " + std::to_string(code) + ": accepted for " + std::to_string(c_.to.size()) +
                      " recipient" + (c_.to.size() == 1 ? "" : "s")};
  }

 private:
  ChannelConfig c_;
  EventWriting w_;
};

}  // namespace

std::unique_ptr<Channel> MakeEmailChannel(const ChannelConfig& c, const EventWriting& w) {
  return std::make_unique<EmailChannel>(c, w);
}

}  // namespace quillan::notify

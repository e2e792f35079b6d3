// What the tests' webhook receiver (webhook_receiver.py) was sent, read
// back from its log, and the receiver itself as a child process.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"

namespace quillan::test {

struct WebhookRequest {
  std::string key;      // Idempotency-Key
  bool signedOk = false;
  int status = 0;
  std::string body;     // as the log holds it (JSON-escaped)
  std::vector<std::string> events;  // "sensor#sequence", in the body's order
};

inline std::vector<WebhookRequest> ReadWebhookLog(const std::string& path) {
  static const std::regex key("\"key\": \"([^\"]*)\"");
  static const std::regex status("\"status\": (\\d+)");
  static const std::regex event(R"re(\\"sensor\\":\\"([^\\]*)\\",\\"sequence\\":(\d+))re");
  std::vector<WebhookRequest> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    WebhookRequest r;
    std::smatch m;
    if (std::regex_search(line, m, key)) r.key = m[1];
    if (std::regex_search(line, m, status)) r.status = std::stoi(m[1]);
    r.signedOk = line.find("\"signed\": true") != std::string::npos;
    r.body = line.substr(line.find("\"body\": "));
    r.body = r.body.substr(0, r.body.find(", \"path\": "));
    for (auto it = std::sregex_iterator(line.begin(), line.end(), event);
         it != std::sregex_iterator(); ++it)
      r.events.push_back((*it)[1].str() + "#" + (*it)[2].str());
    out.push_back(std::move(r));
  }
  return out;
}

// Each event taken in how many accepted requests.
inline std::map<std::string, int> AcceptedEvents(const std::vector<WebhookRequest>& log) {
  std::map<std::string, int> out;
  for (const WebhookRequest& r : log)
    if (r.status == 200)
      for (const std::string& e : r.events) ++out[e];
  return out;
}

// At least once and never again under a new id: every request was signed,
// every refused delivery came again under its id with the same body until
// taken, and no id and no event was taken twice.
inline void ExpectDeliveredOnceUnderOneId(const std::vector<WebhookRequest>& log) {
  std::map<std::string, std::string> bodyOf;
  std::set<std::string> taken;
  for (const WebhookRequest& r : log) {
    EXPECT_TRUE(r.signedOk) << r.key;
    EXPECT_FALSE(r.key.empty());
    const auto [at, first] = bodyOf.emplace(r.key, r.body);
    if (!first) EXPECT_EQ(at->second, r.body) << "a retry of " << r.key << " changed its body";
    if (r.status == 200) EXPECT_TRUE(taken.insert(r.key).second) << r.key << " taken twice";
  }
  for (const auto& [key, body] : bodyOf) EXPECT_EQ(1u, taken.count(key)) << key << " never taken";
  for (const auto& [event, times] : AcceptedEvents(log)) EXPECT_EQ(1, times) << event;
}

// The receiver on loopback, refusing the first `refuse` requests.
class WebhookReceiver {
 public:
  WebhookReceiver(const std::string& log, int refuse, const std::string& secretFile,
                  const std::vector<std::string>& prefix = {})
      : log_(log), process_(Command(prefix, log, refuse, secretFile)) {
    EXPECT_TRUE(process_.WaitForLines(ChildProcess::Stream::kOut, 1, std::chrono::seconds(20)))
        << process_.Err();
    port_ = process_.Out().substr(0, process_.Out().find('\n'));
  }
  ~WebhookReceiver() { process_.Signal(SIGKILL); process_.Wait(); }
  std::string Url() const { return "http://127.0.0.1:" + port_ + "/hook"; }
  std::vector<WebhookRequest> Requests() const { return ReadWebhookLog(log_); }

 private:
  static std::vector<std::string> Command(std::vector<std::string> prefix, const std::string& log,
                                          int refuse, const std::string& secretFile) {
    for (const char* a : {"/usr/bin/python3", QUILLAN_WEBHOOK_RECEIVER}) prefix.push_back(a);
    prefix.push_back(log);
    prefix.push_back(std::to_string(refuse));
    prefix.push_back(secretFile);
    return prefix;
  }
  std::string log_;
  ChildProcess process_;
  std::string port_;
};

}  // namespace quillan::test

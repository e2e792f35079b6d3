// The web server in-process on the loopback over a view, on a thread of
// its own; stopped and joined when it goes.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "web_server.h"

namespace quillan::test {

class InProcessServer {
 public:
  InProcessServer() = default;
  InProcessServer(const InProcessServer&) = delete;
  InProcessServer& operator=(const InProcessServer&) = delete;
  ~InProcessServer() {
    if (server_) server_->Stop();
    if (running_.joinable()) running_.join();
  }

  bool Start(serve::FleetView& view, std::string& error, serve::WebLimits limits = {}) {
    serve::ListenAddress address{"127.0.0.1", 0, true};
    server_ = std::make_unique<serve::WebServer>(view, address, std::nullopt,
                                                 serve::HostNames(address, {}), limits);
    if (!server_->Bind(error)) return false;
    running_ = std::thread([this] { server_->Run(); });
    return true;
  }
  int Port() const { return server_ ? server_->Port() : 0; }

 private:
  std::unique_ptr<serve::WebServer> server_;
  std::thread running_;
};

}  // namespace quillan::test

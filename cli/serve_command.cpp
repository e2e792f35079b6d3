// `quillan serve`: the inventory in a browser, until Ctrl-C or SIGTERM.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <malloc.h>

#include <mutex>
#include <thread>

#include "commands.h"
#include "messages.h"
#include "stop_signals.h"

namespace quillan::cli {
namespace {

// How long a stop waits for the exchanges under way. One may wait on a
// database server that answers nothing (a hung host): a service manager's
// stop must not wait on it with them.
constexpr auto kStopGrace = std::chrono::milliseconds(1500);

}  // namespace

int RunServe(const serve::ServeOptions& options) {
  // Pages are made on the query threads and freed on the network's: with
  // the allocator's defaults, each thread's heap is given back to the
  // system and taken again for every large page, and the page faults cost
  // three answers in four. Memory freed is kept for the next page instead.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // Blocked before the server's threads start, so that they inherit it.
  StopSignals signals;
  std::string error;
  auto session = serve::OpenServeSession(options, error);
  if (session == nullptr) return Fail(error);
  PrintMessage("serving " + options.db + " on " + session->url);
  std::thread server([&] { session->server->Run(); });
  signals.Wait(0);
  std::mutex lock;
  std::condition_variable ended;
  bool stopped = false;
  std::thread stopping([&] {
    session->server->Stop();
    server.join();
    session->server.reset();  // its inventory threads end with it
    const std::lock_guard<std::mutex> hold(lock);
    stopped = true;
    ended.notify_all();
  });
  std::unique_lock<std::mutex> hold(lock);
  if (!ended.wait_for(hold, kStopGrace, [&] { return stopped; })) {
    PrintMessage("stopped while an exchange still waited on the inventory");
    std::_Exit(kExitOk);
  }
  hold.unlock();
  stopping.join();
  return kExitOk;
}

}  // namespace quillan::cli

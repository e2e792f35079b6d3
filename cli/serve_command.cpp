// `quillan serve`: the inventory in a browser, until Ctrl-C or SIGTERM.
#include <thread>

#include "commands.h"
#include "messages.h"
#include "stop_signals.h"

namespace quillan::cli {

int RunServe(const serve::ServeOptions& options) {
  // Blocked before the server's threads start, so that they inherit it.
  StopSignals signals;
  std::string error;
  auto session = serve::OpenServeSession(options, error);
  if (session == nullptr) return Fail(error);
  PrintMessage("serving " + options.db + " on " + session->url);
  std::thread server([&] { session->server->Run(); });
  signals.Wait(0);
  session->server->Stop();
  server.join();
  return kExitOk;
}

}  // namespace quillan::cli

// `quillan serve`: the inventory in a browser, until Ctrl-C or SIGTERM.
// Its options are its own (serve/serve_options.h).
#include <cstdio>
#include <thread>

#include "command_line.h"
#include "commands.h"
#include "messages.h"
#include "serve_options.h"
#include "stop_signals.h"

namespace quillan::cli {

int RunServe(int argc, const char* const* argv) {
  serve::ServeOptions options;
  options.db = kDefaultInventory;
  std::string error;
  if (!serve::ParseServeOptions({argv, argv + argc}, options, error)) {
    PrintMessage(error);
    std::fputs(serve::kServeUsage, stderr);
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(serve::kServeUsage, stdout);
    return kExitOk;
  }
  // Blocked before the server's threads start, so that they inherit it.
  StopSignals signals;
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

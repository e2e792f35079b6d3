/*
 * Turns the command's options into a session whose server is bound but not yet running. The first
 * step that fails ends it with null and the cause in `error`; the store is opened and the address
 * bound only once the address and the web configuration have passed.
 */
#include "serve_options.h"

#include "store_fleet_view.h"

namespace quillan::serve {

std::unique_ptr<ServeSession> OpenServeSession(const ServeOptions& options, std::string& error) {
  ListenAddress address;
  if (!ParseListenAddress(options.listen, address, error)) return nullptr;
  std::optional<WebConfig> config;
  if (!options.webConfig.empty()) {
    config.emplace();
    if (!LoadWebConfig(options.webConfig, *config, error)) return nullptr;
  }
  if (!address.loopback && (!config || !config->Tls() || config->users.empty())) {
    error = "refusing to listen on " + options.listen +
            ": an address other than the loopback needs --web-config with "
            "tls_server_config and at least one of basic_auth_users";
    return nullptr;
  }
  auto session = std::make_unique<ServeSession>();
  session->view = OpenStoreFleetView(options.db, error);
  if (session->view == nullptr) {
    error = "cannot open the inventory " + error;
    return nullptr;
  }
  // Read here because the next statement moves `config` away.
  const bool tls = config && config->Tls();
  // The server is built on a reference to the view; ServeSession declares `view` first, so the
  // server is destroyed before it.
  session->server = std::make_unique<WebServer>(*session->view, address, std::move(config),
                                                HostNames(address, options.hostNames));
  if (!session->server->Bind(error)) return nullptr;
  const bool v6 = address.host.find(':') != std::string::npos;
  session->url = std::string(tls ? "https://" : "http://") + (v6 ? "[" : "") + address.host +
                 (v6 ? "]" : "") + ":" + std::to_string(session->server->Port()) + "/";
  return session;
}

}  // namespace quillan::serve

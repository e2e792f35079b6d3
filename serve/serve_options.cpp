#include "serve_options.h"

#include "todays_store_adapter.h"

namespace quillan::serve {

const char kServeUsage[] =
    "Usage: quillan serve [--db PATH|CONNINFO] [--listen ADDRESS:PORT] [--web-config FILE]\n"
    "serve     show the inventory in a browser, as a JSON API under /api/v1/ and as\n"
    "          Prometheus metrics at /metrics; reads the inventory, never writes it\n"
    "          --db PATH    the inventory (default /var/lib/quillan/inventory.db), or a\n"
    "                       PostgreSQL database as for watch\n"
    "          --listen ADDRESS:PORT  where to listen (default 127.0.0.1:10380);\n"
    "                       an address other than the loopback needs --web-config\n"
    "          --web-config FILE  TLS certificate and key, and users with bcrypt\n"
    "                       hashes (tls_server_config, basic_auth_users)\n";

namespace {

struct ServeOption {
  const char* name;
  std::string ServeOptions::*field;
};
constexpr ServeOption kServeOptions[] = {
    {"--db", &ServeOptions::db},
    {"--listen", &ServeOptions::listen},
    {"--web-config", &ServeOptions::webConfig},
};

}  // namespace

bool ParseServeOptions(const std::vector<std::string>& args, ServeOptions& out,
                       std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      out.help = true;
      return true;
    }
    const auto equals = arg.find('=');
    const std::string name = arg.rfind("--", 0) == 0 ? arg.substr(0, equals) : arg;
    const ServeOption* option = nullptr;
    for (const ServeOption& o : kServeOptions)
      if (name == o.name) option = &o;
    if (option == nullptr) {
      error = arg[0] == '-' ? "unknown option '" + name + "'" : "unexpected argument '" + arg + "'";
      return false;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      error = "option '" + name + "' needs an argument";
      return false;
    }
    if (value.empty()) {
      error = "bad argument '' for '" + name + "'";
      return false;
    }
    out.*(option->field) = value;
  }
  return true;
}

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
  session->view = OpenTodaysStoreFleetView(options.db, error);
  if (session->view == nullptr) {
    error = "cannot open the inventory " + error;
    return nullptr;
  }
  const bool tls = config && config->Tls();
  session->server = std::make_unique<WebServer>(*session->view, address, std::move(config));
  if (!session->server->Bind(error)) return nullptr;
  const bool v6 = address.host.find(':') != std::string::npos;
  session->url = std::string(tls ? "https://" : "http://") + (v6 ? "[" : "") + address.host +
                 (v6 ? "]" : "") + ":" + std::to_string(session->server->Port()) + "/";
  return session;
}

}  // namespace quillan::serve

// How the inventory reaches PostgreSQL: any libpq connection string or URI,
// with the password only from libpq's own means (PGPASSFILE, ~/.pgpass,
// PGPASSWORD, a service file), never from the text itself, which ends up on
// command lines, in unit files and in messages.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>

namespace quillan::inventory {

// True when `location` names a PostgreSQL database rather than a file: a
// postgresql:// or postgres:// URI, or keyword=value pairs that libpq takes.
bool IsPostgresLocation(const std::string& location);

// False with `error` naming the fault when libpq cannot read the text, it
// holds a password, or its dbname is itself a connection text (libpq sends
// that to the server as a name, password and all). The error never repeats
// the text.
bool CheckConnectionText(const std::string& location, std::string& error);

// The database as it may be shown: its name, host and port as the text gives
// them, never the text itself.
std::string ConnectionLabel(const std::string& location);

struct ConnectionCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;

// Connects, giving up after `timeoutSeconds` when the text sets no
// connect_timeout of its own. Null with `error` (the label, then libpq's
// words, which hold no password) when it cannot, and `sqlState` the
// server's code for a refusal ("" when none came).
Connection Connect(const std::string& location, int timeoutSeconds, std::string& error,
                   std::string* sqlState = nullptr);

// libpq's words on one line, as the front end prints messages.
std::string OneLine(std::string text);

// libpq's last error on `c`, on one line.
std::string LastError(PGconn* c);

}  // namespace quillan::inventory

// What quillan serve allows, in one place: the network's exchanges
// (WebLimits) and the inventory's readers (StoreLimits).
#pragma once

#include <chrono>
#include <cstddef>

namespace quillan::serve {

struct WebLimits {
  std::size_t maxBody = 16 * 1024;  // requests are GETs: a body is refused, 413 past this
  std::size_t maxHeaders = 64;
  int requestSeconds = 10;      // a request's head, its first byte to its last; a TLS handshake
  int keepAliveSeconds = 5;     // a connection's wait for its next request
  int writeIdleSeconds = 10;    // a client that takes nothing for this long is dropped
  std::size_t keepAliveRequests = 100;
  std::size_t connectionsPerClient = 64;
  std::size_t queryThreads = 4;  // the inventory's askers
  // A request that waited this long for one of them is answered 503.
  int queryDeadlineMs = 5000;
  std::size_t maxStreams = 4096;  // live streams at once
  std::size_t streamBufferBytes = 1 << 20;  // a stream's client past it is dropped
  int refusedLoginDelayMs = 1000;
  // Password checks waiting or under way, per address (past it, a 429
  // counted as a failed login) and in all (past it, 503).
  std::size_t loginChecksPerClient = 8;
  std::size_t loginChecksInAll = 16;
  // Failed logins from one address within the window, past which it is
  // answered 429 until the window frees.
  std::size_t failedLogins = 10;
  int failedLoginWindowSeconds = 600;
};

struct StoreLimits {
  // A page waits on a database server at most this long, be it slow or hung
  // (a server that answers nothing ends no statement itself).
  int connectSeconds = 5;
  int statementMs = 5000;
  // A server that cannot be reached is asked again after a wait that
  // doubles from the first to the longest; meanwhile pages answer 503 at once.
  std::chrono::milliseconds firstRetry{500};
  std::chrono::milliseconds longestRetry{30000};
  // Connections that the query threads and the live streams share.
  std::size_t readers = 5;
};

}  // namespace quillan::serve

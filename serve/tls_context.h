// The server's TLS context: its certificate chain and key, TLS 1.2 and 1.3
// with authenticated encryption only.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace quillan::serve {

using TlsContext = std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)>;

// Null with `error` when the files cannot be loaded or do not match.
TlsContext LoadTlsContext(const std::string& certFile, const std::string& keyFile,
                          std::string& error);

}  // namespace quillan::serve

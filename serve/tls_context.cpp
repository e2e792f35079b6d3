#include "tls_context.h"

namespace quillan::serve {

TlsContext LoadTlsContext(const std::string& certFile, const std::string& keyFile,
                          std::string& error) {
  TlsContext context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (context == nullptr ||
      SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_use_certificate_chain_file(context.get(), certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context.get()) != 1) {
    error = "cannot load the certificate " + certFile + " and its key " + keyFile;
    return {nullptr, SSL_CTX_free};
  }
  // TLS 1.2 with forward secrecy and authenticated encryption only (no CBC,
  // which padding-oracle attacks have read); TLS 1.3's suites are all so.
  if (SSL_CTX_set_cipher_list(context.get(),
                              "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                              "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                              "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305") != 1) {
    error = "cannot set the TLS 1.2 cipher suites";
    return {nullptr, SSL_CTX_free};
  }
  SSL_CTX_set_options(context.get(), SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION |
                                         SSL_OP_CIPHER_SERVER_PREFERENCE);
  return context;
}

}  // namespace quillan::serve

// The rules of quillan serve on plain values: the web configuration's YAML
// subset, listen addresses, times in URLs, escaping for each output, cursors.
#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "basic_auth.h"
#include "fleet_cursor.h"
#include "listen_address.h"
#include "web_config.h"
#include "web_text.h"

namespace quillan::serve {
namespace {

// A bcrypt hash of "secret" (cost 4, to keep the test quick).
constexpr char kHash[] = "$2b$04$abcdefghijklmnopqrstuu2r9OfJnfCsdneAXAGHnS4UpFFP8WIrW";

// The block text and the flow text describe the same configuration, so one set of expectations
// serves both. The space in the key's path is kept by single quotes in the first and written as
// \x20 in the second, and bob's hash comes once in full and once through the alias *h.
TEST(WebConfig, ReadsItsTwoSectionsInAnyYamlForm) {
  const std::string block = std::string(
      "# comment\n"
      "tls_server_config:\n"
      "  cert_file: /etc/quillan/web.crt   # trailing comment\n"
      "  key_file: '/etc/quillan/web key.pem'\n"
      "\n"
      "basic_auth_users:\n"
      "  alice: ") + kHash + "\n  bob: \"" + kHash + "\"\n";
  // The same in flow style, with an escape and an anchor.
  const std::string flow = std::string(
      "{tls_server_config: {cert_file: \"/etc/quillan/web.crt\", key_file: \"/etc/quillan/web\\x20key.pem\"},\n"
      " basic_auth_users: {alice: &h '") + kHash + "', bob: *h}}\n";
  // A fresh config and error for each form, so nothing left by the block pass can satisfy the flow
  // pass.
  for (const std::string& text : {block, flow}) {
    WebConfig config;
    std::string error;
    ASSERT_TRUE(ParseWebConfig(text, config, error)) << error << "\n" << text;
    EXPECT_EQ("/etc/quillan/web.crt", config.certFile);
    EXPECT_EQ("/etc/quillan/web key.pem", config.keyFile);
    // The count rules out extra users, which the two lookups by name would not show.
    ASSERT_EQ(2u, config.users.size());
    EXPECT_EQ(kHash, config.users.at("alice"));
    EXPECT_EQ(kHash, config.users.at("bob"));
  }
  // A file holding only a comment is valid: it parses without error and leaves TLS off.
  WebConfig empty;
  std::string error;
  EXPECT_TRUE(ParseWebConfig("# nothing yet\n", empty, error)) << error;
  EXPECT_FALSE(empty.Tls());
}

TEST(WebConfig, RefusesWhatItDoesNotReadWithTheLine) {
  // A std::string, because the cases join it to literals with +, which two char arrays do not
  // allow.
  const std::string hash = kHash;
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"http_server_config:\n  http2: false\n", "line 1: 'http_server_config' is not supported"},
      {"tls_server_config:\n  client_ca_file: x\n",
       "line 2: 'client_ca_file' is not supported in tls_server_config"},
      {"basic_auth_users:\n  alice: secret\n",
       "line 2: the password of 'alice' is not a bcrypt hash ($2y$...)"},
      {"basic_auth_users:\n  alice: " + hash + "\n  alice: " + hash + "\n",
       "line 3: user 'alice' given twice"},
      {"tls_server_config:\n  cert_file: a\n  key_file: b\ntls_server_config:\n  cert_file: c\n",
       "line 4: section 'tls_server_config' given twice"},
      {"tls_server_config:\n  cert_file: a\n  key_file: b\n  cert_file: c\n",
       "line 4: 'cert_file' given twice"},
      {"basic_auth_users:\n  alice: [" + hash + "]\n", "line 2: 'alice' needs a text"},
      {"basic_auth_users:\n  alice:\n", "line 2: 'alice' needs a text"},
      {"tls_server_config: [a, b]\n", "line 1: 'tls_server_config' takes a mapping, not a value"},
      {"tls_server_config:\n  cert_file: a\n", "tls_server_config needs both cert_file and key_file"},
      {"  alice: x\n", "line 1: 'alice' is not supported"},
      {"basic_auth_users\n", "line 1: expected sections: tls_server_config, basic_auth_users"},
      {"basic_auth_users:\n  alice: " + hash + "\n    bob: " + hash + "\n",
       "line 3: not YAML: illegal map value"},
      {"basic_auth_users: {alice: x\n", "line 2: not YAML: end of map flow not found"},
  };
  for (const auto& c : cases) {
    WebConfig config;
    std::string error;
    EXPECT_FALSE(ParseWebConfig(c.text, config, error)) << c.text;
    // Compares the whole message, so a change to the wording or to the line counting must be made
    // in the table too.
    EXPECT_EQ(c.error, error) << c.text;
  }
}

// The accepted header comes first and the same BasicAuth answers the rest, so the refusals also
// hold after a successful login. The Bearer case repeats the accepted credentials, leaving the
// scheme as the only difference.
TEST(BasicAuth, TakesTheRightPasswordOnly) {
  BasicAuth auth(std::map<std::string, std::string>{{"alice", kHash}});
  const struct {
    const char* header;
    bool allowed;
  } cases[] = {
      {"Basic YWxpY2U6c2VjcmV0", true},     // alice:secret
      {"Basic YWxpY2U6U2VjcmV0", false},    // alice:Secret
      {"Basic Ym9iOnNlY3JldA==", false},    // bob:secret, an unknown user
      {"Basic YWxpY2U=", false},            // no colon
      {"Basic !!!", false},
      {"Bearer YWxpY2U6c2VjcmV0", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.allowed, auth.Allows(c.header)) << c.header;
}

TEST(ListenAddress, LoopbackOrNotAndRefusals) {
  const struct {
    const char* text;
    bool valid;
    const char* host;
    int port;
    bool loopback;
  } cases[] = {
      {"127.0.0.1:10380", true, "127.0.0.1", 10380, true},
      {"127.1.2.3:80", true, "127.1.2.3", 80, true},
      {"[::1]:10380", true, "::1", 10380, true},
      {"0.0.0.0:10380", true, "0.0.0.0", 10380, false},
      {"192.0.2.7:443", true, "192.0.2.7", 443, false},
      {"[::]:10380", true, "::", 10380, false},
      {"localhost:10380", false, "", 0, false},
      {"::1:10380", false, "", 0, false},
      {"127.0.0.1", false, "", 0, false},
      {"127.0.0.1:65536", false, "", 0, false},
      {"127.0.0.1:http", false, "", 0, false},
      {":10380", false, "", 0, false},
  };
  for (const auto& c : cases) {
    ListenAddress address;
    std::string error;
    ASSERT_EQ(c.valid, ParseListenAddress(c.text, address, error)) << c.text;
    // A refused row checks only the message; its host, port and loopback are fillers that are not
    // compared.
    if (!c.valid) {
      EXPECT_NE(std::string::npos, error.find("is not ADDRESS:PORT")) << error;
      continue;
    }
    EXPECT_EQ(c.host, address.host);
    EXPECT_EQ(c.port, address.port);
    EXPECT_EQ(c.loopback, address.loopback) << c.text;
  }
}

TEST(WebText, EachOutputEscapesWhatItMust) {
  // Markup, both quotes, an ampersand, a newline, a backslash and the byte 0xff, which never
  // occurs in valid UTF-8. The three escapers below each turn that byte into EF BF BD, the
  // replacement character U+FFFD.
  const std::string hostile = "<img src=x onerror=alert(1)>\"'&\n\\\xff";
  EXPECT_EQ("&lt;img src=x onerror=alert(1)&gt;&quot;&#39;&amp;\n\\\xEF\xBF\xBD", Html(hostile));
  // JsonString adds the enclosing quotes itself and passes markup through unchanged.
  EXPECT_EQ("\"<img src=x onerror=alert(1)>\\\"'&\\u000a\\\\\xEF\xBF\xBD\"", JsonString(hostile));
  EXPECT_EQ("<img src=x onerror=alert(1)>\\\"'&\\n\\\\\xEF\xBF\xBD", LabelValue(hostile));
  EXPECT_EQ("a%20b%2F%3C", UrlEncode("a b/<"));
}

// The fields hold colons, dots, markup and a control byte, yet the cursor consists of hex digits
// and dots alone and decodes to the same three fields.
TEST(Cursor, RoundTripsAndRefusesForeignText) {
  const std::vector<std::string> fields{"192.168.1.20", "02:5C:B1:20:05:00", "<sensor>.\x01"};
  const std::string cursor = EncodeCursor(fields);
  EXPECT_EQ(std::string::npos, cursor.find_first_not_of("0123456789abcdef."));
  EXPECT_EQ(fields, DecodeCursor(cursor, 3));
  // The caller states how many fields it expects; a well-formed cursor of three is refused when
  // two are asked for.
  EXPECT_EQ(std::nullopt, DecodeCursor(cursor, 2));
  EXPECT_EQ(std::nullopt, DecodeCursor("zz.00.00", 3));
  // A single digit is half a byte, so the first field is refused though the other two are well
  // formed.
  EXPECT_EQ(std::nullopt, DecodeCursor("0.00.00", 3));
}

}  // namespace
}  // namespace quillan::serve

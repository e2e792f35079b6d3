// A self-signed certificate for 127.0.0.1, made by openssl for a server the
// test starts: the channel under test is given it as its own CA.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "child_process.h"
#include "scratch_dir.h"

namespace quillan::test {

struct LoopbackCertificate {
  std::string cert, key;
};

inline LoopbackCertificate MakeLoopbackCertificate(const ScratchDir& dir) {
  LoopbackCertificate c{dir / "loopback.pem", dir / "loopback.key"};
  const ProcessResult made = RunProcess(
      {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
       "-nodes", "-keyout", c.key, "-out", c.cert, "-days", "2", "-subj", "/CN=127.0.0.1",
       "-addext", "subjectAltName=IP:127.0.0.1"});
  EXPECT_EQ(0, made.exitCode) << made.err;
  return c;
}

}  // namespace quillan::test

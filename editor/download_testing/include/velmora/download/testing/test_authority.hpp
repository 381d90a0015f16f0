#pragma once

#include <filesystem>
#include <memory>

#include "velmora/download/ca_file.hpp"
#include "velmora/download/testing/loopback_server.hpp"

namespace velmora::download::testing {

// A certificate authority made at run time (P-256 keys, valid from an hour
// ago for a day), and the server identity it signs for 127.0.0.1 and
// "localhost".
struct TestAuthority {
    std::string ca_pem;
    TlsIdentity server;
};

// A fresh authority and server identity; a failure of OpenSSL ends the
// program, since no test can go on without them.
TestAuthority make_test_authority();

// The authority's certificate written to `ca_file`, trusted by every request
// while the object lives.
class TrustedTestAuthority {
  public:
    TrustedTestAuthority(const TestAuthority& authority, const std::filesystem::path& ca_file);

  private:
    http::ScopedCaFile scope_;
};

}  // namespace velmora::download::testing

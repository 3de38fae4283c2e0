// Certificates made at test time for HTTPS on 127.0.0.1: a certificate authority of its own
// and a server certificate it signed, written as PEM files into a temporary folder that lives
// as long as the object. Each object makes a new authority, so one object's CA file does not
// trust another's server.
//
//     pv::test::TestCertificates certificates;
//     ASSERT_TRUE(certificates.ok()) << certificates.error();
//     albumhost::HostOptions options = pv::test::ownMembersTlsHost(certificates);
//     ... the client trusts certificates.caFile() ...
#pragma once

#include "albumhost/albumhost.h"

#include <QTemporaryDir>
#include <string>
#include <vector>

namespace pv::test {

class TestCertificates {
public:
    // names: what the server certificate is for, IP addresses and DNS names alike.
    explicit TestCertificates(std::vector<std::string> names = {"127.0.0.1", "localhost", "::1"});

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    std::string caFile() const;          // the authority's certificate, for a client to trust
    std::string certificateFile() const; // the server's certificate
    std::string keyFile() const;         // the server's private key

private:
    QTemporaryDir dir_;
    std::string error_;
};

// The in-process album host on a free port, serving HTTPS with these certificates and only
// the members the test adds.
albumhost::HostOptions ownMembersTlsHost(const TestCertificates& certificates);

} // namespace pv::test

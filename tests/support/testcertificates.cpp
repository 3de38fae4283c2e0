/*
 * Builds with OpenSSL a new P-256 key each for an authority and a server, a self-signed authority
 * certificate and a server certificate it signs, then writes them as PEM files into the object's
 * temporary folder. A failing step ends the constructor with error_ naming the step and OpenSSL's
 * queued error, and no later step runs. Owned frees each OpenSSL object and closes each file on
 * every return path.
 */
#include "testcertificates.h"

#include "support/hostoptions.h"

#include <cstdio>
#include <memory>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace pv::test {

namespace {

// One deleter overloaded per type, so the single Owned alias fits keys, certificates, extensions
// and files.
struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    void operator()(std::FILE* p) const { std::fclose(p); }
};
template <class T> using Owned = std::unique_ptr<T, Free>;

// Takes the earliest error in OpenSSL's queue and clears the rest, so a later step does not report
// a stale one; with none queued the text after the colon is empty.
std::string lastError(const char* what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    char text[256] = "";
    if (code != 0)
        ERR_error_string_n(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

Owned<EVP_PKEY> newKey() {
    return Owned<EVP_PKEY>(EVP_EC_gen("P-256"));
}

// The context names issuer and subject so values such as "hash" and "keyid:always" can work out
// the key identifiers; no config database is used. False when the value cannot be parsed or the
// extension not added.
bool addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    Owned<X509_EXTENSION> extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, const_cast<char*>(value.c_str())));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// A certificate for subjectName and key, signed by issuerKey (issuer null: by itself).
Owned<X509> newCertificate(const std::string& subjectName, EVP_PKEY* key, long serial, X509* issuer,
                           EVP_PKEY* issuerKey,
                           const std::vector<std::pair<int, std::string>>& extensions) {
    Owned<X509> certificate(X509_new());
    if (!certificate)
        return nullptr;
    X509* c = certificate.get();
    // Version field 2 means an X.509 v3 certificate, which extensions need.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    // An hour back, against clocks a little apart; a day ahead is longer than any test run.
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600);
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Picvora tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(subjectName.c_str()), -1, -1,
                               0);
    // With no issuer the certificate is self-signed: its issuer name is its own subject, and the
    // extensions below take the certificate itself as issuer.
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(c, key);
    for (const auto& [nid, value] : extensions) {
        if (!addExtension(c, issuer ? issuer : c, nid, value))
            return nullptr;
    }
    // Signed last, after every extension is in, because the signature covers them; the authority
    // passes its own key here.
    if (X509_sign(c, issuerKey, EVP_sha256()) == 0)
        return nullptr;
    return certificate;
}

// The file is closed by Owned on return; false when it cannot be opened or the write callback
// reports failure.
bool writeFile(const std::string& path, const auto& write) {
    Owned<std::FILE> file(std::fopen(path.c_str(), "wb"));
    return file && write(file.get());
}

} // namespace

TestCertificates::TestCertificates(std::vector<std::string> names) {
    if (!dir_.isValid()) {
        error_ = "no temporary folder";
        return;
    }
    std::string alternativeNames;
    for (const std::string& n : names) {
        const bool address = n.find_first_not_of("0123456789.") == std::string::npos ||
                             n.find(':') != std::string::npos;
        alternativeNames +=
            (alternativeNames.empty() ? "" : ",") + std::string(address ? "IP:" : "DNS:") + n;
    }
    Owned<EVP_PKEY> caKey = newKey();
    Owned<EVP_PKEY> serverKey = newKey();
    if (!caKey || !serverKey) {
        error_ = lastError("making a key");
        return;
    }
    // The server's authority key identifier (keyid:always) refers to the subject key identifier
    // made here.
    Owned<X509> ca = newCertificate("Picvora test authority", caKey.get(), 1, nullptr, caKey.get(),
                                    {{NID_basic_constraints, "critical,CA:TRUE"},
                                     {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                     {NID_subject_key_identifier, "hash"}});
    if (!ca) {
        error_ = lastError("making the authority's certificate");
        return;
    }
    std::vector<std::pair<int, std::string>> serverExtensions{
        {NID_basic_constraints, "critical,CA:FALSE"},
        {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
        {NID_ext_key_usage, "serverAuth"},
        {NID_authority_key_identifier, "keyid:always"}};
    // With no names there is no subjectAltName extension, and the common name falls back to
    // "nothing".
    if (!alternativeNames.empty())
        serverExtensions.emplace_back(NID_subject_alt_name, alternativeNames);
    Owned<X509> server = newCertificate(names.empty() ? "nothing" : names.front(), serverKey.get(),
                                        2, ca.get(), caKey.get(), serverExtensions);
    if (!server) {
        error_ = lastError("making the server's certificate");
        return;
    }
    // The && chain writes the files in order and stops at the first failure; the private key goes
    // out with no cipher or passphrase, so the host can read it as it is.
    const bool written =
        writeFile(caFile(), [&](std::FILE* f) { return PEM_write_X509(f, ca.get()) == 1; }) &&
        writeFile(certificateFile(),
                  [&](std::FILE* f) { return PEM_write_X509(f, server.get()) == 1; }) &&
        writeFile(keyFile(), [&](std::FILE* f) {
            return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr,
                                        nullptr) == 1;
        });
    if (!written)
        error_ = lastError("writing the certificates");
}

std::string TestCertificates::caFile() const {
    return dir_.filePath("ca.pem").toStdString();
}

std::string TestCertificates::certificateFile() const {
    return dir_.filePath("server.pem").toStdString();
}

std::string TestCertificates::keyFile() const {
    return dir_.filePath("server.key").toStdString();
}

// Starts from ownMembersHost, so port 0 and no demo member; only the certificate and key paths are
// added, while the CA file is for the client.
albumhost::HostOptions ownMembersTlsHost(const TestCertificates& certificates) {
    albumhost::HostOptions options = ownMembersHost();
    options.tlsCertificateFile = certificates.certificateFile();
    options.tlsKeyFile = certificates.keyFile();
    return options;
}

} // namespace pv::test

/*
 * Builds a throwaway two-level certificate chain in memory: a self-signed P-256 authority and a
 * server certificate signed by it, both returned as PEM text with the server's key. The authority
 * has to be filled first, because signing the server certificate reads the authority's subject
 * name, key identifier and private key. TrustedTestAuthority then writes the authority's PEM to a
 * file and constructs its scope from that path. A failed check prints a message and aborts the
 * process, so callers get no error to handle.
 */
#include "velmora/download/testing/test_authority.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velmora/base/fs.hpp"

namespace velmora::download::testing {

namespace {

[[noreturn]] void die(std::string_view what) {
    std::fprintf(stderr, "test authority: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

void check(bool ok, std::string_view what) {
    if (!ok) {
        die(what);
    }
}

// Sole owner of the OpenSSL handle; copying is deleted because two copies would free the same key.
struct Key {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    Key() { check(key != nullptr, "cannot make a key"); }
    ~Key() { EVP_PKEY_free(key); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
};

struct Certificate {
    X509* cert = X509_new();
    Certificate() { check(cert != nullptr, "cannot make a certificate"); }
    ~Certificate() { X509_free(cert); }
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;
};

void add_extension(X509* cert, X509V3_CTX* context, int nid, const char* value) {
    // X509_add_ext stores its own copy, so the extension made here must still be freed below; -1
    // appends it after those already present.
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value);
    check(extension != nullptr && X509_add_ext(cert, extension, -1) == 1,
          "cannot add an extension");
    X509_EXTENSION_free(extension);
}

// A certificate for `key` named `common_name`, signed by the issuer (itself
// when none is given).
void fill(Certificate& out, const Key& key, const char* common_name, long serial,
          const Certificate* issuer, const Key* issuer_key) {
    X509* cert = out.cert;
    // The field counts from zero, so 2 means X.509 version 3, the version that permits the
    // extensions added below.
    check(X509_set_version(cert, 2) == 1, "cannot set the version");
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Offsets are in seconds from now: valid from one hour ago until 24 hours ahead, so a stored
    // copy stops working after a day.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24L * 3600);
    check(X509_set_pubkey(cert, key.key) == 1, "cannot set the public key");
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    // A self-signed certificate copies its issuer name from itself, so its subject must already be
    // set here.
    X509* issuer_cert = issuer != nullptr ? issuer->cert : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuer_cert));
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer_cert, cert, nullptr, nullptr, 0);
    const bool authority = issuer == nullptr;
    add_extension(cert, &context, NID_basic_constraints,
                  authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    add_extension(cert, &context, NID_key_usage,
                  authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    // The hash is computed from the public key set above. This must precede the authority key
    // identifier, which for a self-signed certificate is read back from this very extension.
    add_extension(cert, &context, NID_subject_key_identifier, "hash");
    add_extension(cert, &context, NID_authority_key_identifier, "keyid:always");
    if (!authority) {
        add_extension(cert, &context, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        add_extension(cert, &context, NID_ext_key_usage, "serverAuth");
    }
    const EVP_PKEY* signer = issuer_key != nullptr ? issuer_key->key : key.key;
    // Signing comes last because the signature covers every field and extension above. X509_sign
    // returns the signature's length, hence the test for > 0 rather than == 1.
    check(X509_sign(cert, const_cast<EVP_PKEY*>(signer), EVP_sha256()) > 0, "cannot sign");
}

// Takes ownership of the BIO. The data pointer refers to the BIO's own buffer, so the text is
// copied before the BIO is freed.
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return text;
}

std::string certificate_pem(const Certificate& cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    check(bio != nullptr && PEM_write_bio_X509(bio, cert.cert) == 1, "cannot write a certificate");
    return bio_text(bio);
}

std::string key_pem(const Key& key) {
    BIO* bio = BIO_new(BIO_s_mem());
    check(bio != nullptr &&
              PEM_write_bio_PrivateKey(bio, key.key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "cannot write a key");
    return bio_text(bio);
}

// Returns its argument so that the write can run inside the constructor's initializer, putting the
// file on disk before scope_ is constructed from its path.
const std::filesystem::path& written(const TestAuthority& authority,
                                     const std::filesystem::path& ca_file) {
    if (!base::write_file(ca_file, authority.ca_pem)) {
        die("cannot write the CA file");
    }
    return ca_file;
}

}  // namespace

TestAuthority make_test_authority() {
    const Key ca_key;
    Certificate ca;
    fill(ca, ca_key, "velmora test authority", 1, nullptr, nullptr);
    const Key server_key;
    Certificate server;
    fill(server, server_key, "127.0.0.1", 2, &ca, &ca_key);
    return TestAuthority{certificate_pem(ca),
                         TlsIdentity{certificate_pem(server), key_pem(server_key)}};
}

TrustedTestAuthority::TrustedTestAuthority(const TestAuthority& authority,
                                           const std::filesystem::path& ca_file)
    : scope_(written(authority, ca_file)) {}

}  // namespace velmora::download::testing

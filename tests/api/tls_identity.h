/*
 * Builds a fresh P-256 key and a certificate signed with that same key, all in the constructor,
 * then writes the certificate alone to a PEM file. A server takes the key and certificate through
 * the accessors, while a client trusts the PEM file, so the object must be built before either
 * side starts. The private key stays in memory and ends with the object.
 */
#pragma once
// A throw-away self-signed certificate for a loopback HTTPS server, valid for
// the given host names, and its PEM file for the client to trust.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace reveri::apitest {

class TlsIdentity {
public:
    TlsIdentity(const std::vector<std::string>& dnsNames, const std::filesystem::path& pemFile) : pemFile_(pemFile)
    {
        key_.reset(EVP_EC_gen("P-256"));
        cert_.reset(X509_new());
        X509* c = cert_.get();
        // The X.509 version field counts from zero, so 2 means version 3, the first that can carry
        // the extensions added below.
        X509_set_version(c, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
        // Validity starts an hour in the past, so a small clock difference does not make the
        // certificate look not yet valid.
        X509_gmtime_adj(X509_getm_notBefore(c), -3600);
        X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600);
        X509_set_pubkey(c, key_.get());
        X509_NAME* name = X509_get_subject_name(c);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("reveri test"), -1,
                                   -1, 0);
        // Issuer equals subject, which makes the certificate self-issued; the subject name must be
        // filled in before it is copied here.
        X509_set_issuer_name(c, name);
        std::string alternatives;
        // The names {"localhost", "a.test"} give "DNS:localhost,DNS:a.test", the list syntax
        // OpenSSL's extension parser reads.
        for (const std::string& n : dnsNames) alternatives += (alternatives.empty() ? "DNS:" : ",DNS:") + n;
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, c, c, nullptr, nullptr, 0);
        for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, alternatives},
                                         std::pair{NID_basic_constraints, std::string("critical,CA:TRUE")}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
            // The certificate takes its own copy of the extension, so the one created here still
            // has to be freed.
            X509_add_ext(c, ext, -1);
            X509_EXTENSION_free(ext);
        }
        // The signature covers the fields and extensions, so signing comes after all of them are
        // set.
        X509_sign(c, key_.get(), EVP_sha256());
        if (FILE* f = std::fopen(pemFile_.c_str(), "w")) {
            PEM_write_X509(f, c);
            std::fclose(f);
        }
    }
    // The pointers handed out stay owned by this object and must not be freed by the caller or
    // used after it is gone.
    X509* certificate() const { return cert_.get(); }
    EVP_PKEY* key() const { return key_.get(); }
    const std::filesystem::path& pemFile() const { return pemFile_; }

private:
    struct KeyFree {
        void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    };
    struct CertFree {
        void operator()(X509* c) const { X509_free(c); }
    };
    std::filesystem::path pemFile_;
    std::unique_ptr<EVP_PKEY, KeyFree> key_;
    std::unique_ptr<X509, CertFree> cert_;
};

} // namespace reveri::apitest

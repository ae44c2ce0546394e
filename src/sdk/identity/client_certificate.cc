#include "identity/client_certificate.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstdio>

#include "core/base64.h"
#include "core/regular_file.h"
#include "json/parse.h"

namespace cfg {

namespace {

constexpr std::size_t kMaxFileSize = 1 << 20;

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;

std::shared_ptr<EVP_PKEY> ownKey(EVP_PKEY* k) {
  return std::shared_ptr<EVP_PKEY>(k, EVP_PKEY_free);
}

// OpenSSL's reason for the last failure, and a clean error queue.
std::string sslReason() {
  unsigned long code = ERR_peek_last_error();
  std::string text = "unknown error";
  if (code != 0) {
    const char* reason = ERR_reason_error_string(code);
    text = reason != nullptr ? reason : "error code " + std::to_string(code);
  }
  ERR_clear_error();
  return text;
}

int passwordCallback(char* buf, int size, int, void* userdata) {
  const std::string& pw = *static_cast<const std::string*>(userdata);
  if (pw.size() > static_cast<size_t>(size)) return -1;
  std::copy(pw.begin(), pw.end(), buf);
  return static_cast<int>(pw.size());
}

Result<std::string> der(X509* cert) {
  int n = i2d_X509(cert, nullptr);
  if (n <= 0) return Error("encoding the certificate: " + sslReason());
  std::string out(static_cast<size_t>(n), '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  i2d_X509(cert, &p);
  return out;
}

std::string digest(const std::string& bytes, const EVP_MD* md) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &n, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string randomUuid() {
  unsigned char b[16];
  RAND_bytes(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

// Puts the certificate that belongs to `key` first, as the leaf.
Result<ClientCertificate> assemble(std::shared_ptr<EVP_PKEY> key, std::vector<X509Ptr> certs) {
  if (!key) return Error("no private key found");
  if (certs.empty()) return Error("no certificate found");
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    return Error("the private key is not an RSA key");
  }
  auto leaf = std::find_if(certs.begin(), certs.end(), [&](const X509Ptr& c) {
    return X509_check_private_key(c.get(), key.get()) == 1;
  });
  ERR_clear_error();
  if (leaf == certs.end()) return Error("no certificate matches the private key");
  std::rotate(certs.begin(), leaf, leaf + 1);
  ClientCertificate out;
  out.key = std::move(key);
  for (const X509Ptr& c : certs) {
    auto d = der(c.get());
    if (!d.ok()) return d.error();
    out.chain.push_back(std::move(*d));
  }
  return out;
}

Result<ClientCertificate> fromPem(const std::string& data, const std::string& password) {
  std::vector<X509Ptr> certs;
  BioPtr bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
  while (X509* c = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) certs.emplace_back(c);
  ERR_clear_error();
  BioPtr keyBio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
  EVP_PKEY* k = PEM_read_bio_PrivateKey(keyBio.get(), nullptr, passwordCallback,
                                        const_cast<std::string*>(&password));
  if (k == nullptr) {
    // With no key block at all the queue reads "no start line".
    return Error("reading the private key: " + sslReason());
  }
  return assemble(ownKey(k), std::move(certs));
}

Result<ClientCertificate> fromPkcs12(const std::string& data, const std::string& password) {
  BioPtr bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
  Pkcs12Ptr p12(d2i_PKCS12_bio(bio.get(), nullptr));
  if (!p12) return Error("the file is neither PEM nor PKCS#12: " + sslReason());
  EVP_PKEY* k = nullptr;
  X509* c = nullptr;
  STACK_OF(X509)* ca = nullptr;
  if (PKCS12_parse(p12.get(), password.c_str(), &k, &c, &ca) != 1) {
    return Error("reading PKCS#12 (wrong password?): " + sslReason());
  }
  std::vector<X509Ptr> certs;
  if (c != nullptr) certs.emplace_back(c);
  while (ca != nullptr && sk_X509_num(ca) > 0) certs.emplace_back(sk_X509_shift(ca));
  sk_X509_free(ca);
  return assemble(k != nullptr ? ownKey(k) : nullptr, std::move(certs));
}

}  // namespace

Result<ClientCertificate> loadClientCertificate(const std::string& path,
                                                const std::string& password) {
  // A named pipe or a device is not read at all: it could hold the run.
  Result<std::string> read = readRegularFile(path, kMaxFileSize);
  if (!read) return Error("cannot open the file");
  std::string& data = *read;
  if (data.size() > kMaxFileSize) return Error("the file is larger than 1 MiB");
  if (data.find("-----BEGIN") != std::string::npos) return fromPem(data, password);
  return fromPkcs12(data, password);
}

Result<std::string> signClientAssertion(const ClientCertificate& cert, std::string_view clientId,
                                        std::string_view audience,
                                        std::chrono::system_clock::time_point now, bool sendChain) {
  const std::string& leaf = cert.chain.front();
  // Members in the order of their names, as the header and claims have
  // always been written.
  JsonValue header = {{"alg", "RS256"}, {"typ", "JWT"}};
  if (sendChain) {
    JsonValue x5c = JsonValue::array();
    for (const std::string& c : cert.chain) x5c.push_back(base64Encode(c));
    header["x5c"] = x5c;
  }
  header["x5t"] = base64UrlEncode(digest(leaf, EVP_sha1()));
  header["x5t#S256"] = base64UrlEncode(digest(leaf, EVP_sha256()));
  long long t = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  JsonValue claims = {{"aud", audience},     {"exp", t + 600}, {"iat", t},       {"iss", clientId},
                      {"jti", randomUuid()}, {"nbf", t},       {"sub", clientId}};
  std::string signingInput = base64UrlEncode(header.dump()) + "." + base64UrlEncode(claims.dump());

  MdCtxPtr md(EVP_MD_CTX_new());
  size_t sigLen = 0;
  if (!md || EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, cert.key.get()) != 1 ||
      EVP_DigestSign(md.get(), nullptr, &sigLen,
                     reinterpret_cast<const unsigned char*>(signingInput.data()),
                     signingInput.size()) != 1) {
    return Error("signing the client assertion: " + sslReason());
  }
  std::string sig(sigLen, '\0');
  if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(sig.data()), &sigLen,
                     reinterpret_cast<const unsigned char*>(signingInput.data()),
                     signingInput.size()) != 1) {
    return Error("signing the client assertion: " + sslReason());
  }
  sig.resize(sigLen);
  return signingInput + "." + base64UrlEncode(sig);
}

}  // namespace cfg

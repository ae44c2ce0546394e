#include "http/trust_store.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include "identity/test_certificate.h"

namespace cfg {
namespace {

using Ctx = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;

Ctx newCtx() { return Ctx(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free); }

class TrustStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("trust_store_test." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(TrustStoreTest, OneStoreForEveryContext) {
  std::string pem = testing::TestCert::make("trust-a", false).certPem() +
                    testing::TestCert::make("trust-b", false).certPem();
  TrustStore trust(write("two.pem", pem), dir_.string());
  Ctx first = newCtx();
  Ctx second = newCtx();
  ASSERT_EQ(trust.useIn(first.get()), std::nullopt);
  ASSERT_EQ(trust.useIn(second.get()), std::nullopt);

  X509_STORE* store = SSL_CTX_get_cert_store(first.get());
  EXPECT_EQ(store, SSL_CTX_get_cert_store(second.get()));
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), 2);
  // As libcurl sets up its own store: trusted issuers first, and a
  // certificate in the file is an anchor even when it is not a root.
  unsigned long flags = X509_VERIFY_PARAM_get_flags(X509_STORE_get0_param(store));
  EXPECT_TRUE(flags & X509_V_FLAG_TRUSTED_FIRST);
  EXPECT_TRUE(flags & X509_V_FLAG_PARTIAL_CHAIN);

  // A context outliving the trust store keeps the store alive.
  Ctx late = newCtx();
  {
    TrustStore scoped(write("one.pem", testing::TestCert::make("trust-a", false).certPem()), "");
    ASSERT_EQ(scoped.useIn(late.get()), std::nullopt);
  }
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(late.get()))), 1);
}

TEST_F(TrustStoreTest, UnreadableFilesFailInLibcurlsWords) {
  struct Case {
    const char* what;
    std::string file;
  };
  const Case cases[] = {
      {"missing", (dir_ / "missing.pem").string()},
      {"empty", write("empty.pem", "")},
      {"no certificate in it", write("text.pem", "not a certificate\n")},
      {"a directory", dir_.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrustStore trust(c.file, dir_.string());
    // The same answer every time, without reading the file again.
    for (int i = 0; i < 2; ++i) {
      Ctx ctx = newCtx();
      EXPECT_EQ(trust.useIn(ctx.get()), "error setting certificate file: " + c.file);
    }
  }
}

}  // namespace
}  // namespace cfg

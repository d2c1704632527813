// The libcrypto entry points the shell calls, forwarding to libcrypto.so.3 opened on the
// first call: only an update manifest's Ed25519 signature needs it, and mapped at start
// the library costs the shell over a megabyte of its memory for nothing.
//
// The definitions are not exported, so libcrypto's own calls, and libssl's under libcurl,
// never come back here.
#include <openssl/evp.h>

#include "platform/on_demand_library.hpp"

namespace {

corvane::OnDemandLibrary libcrypto("libcrypto.so.3");

}  // namespace

extern "C" {

EVP_PKEY* EVP_PKEY_new_raw_public_key(int type, ENGINE* engine, const unsigned char* key, size_t length) {
  CORVANE_ON_DEMAND_ENTRY(libcrypto, EVP_PKEY_new_raw_public_key);
  return real(type, engine, key, length);
}

void EVP_PKEY_free(EVP_PKEY* key) {
  CORVANE_ON_DEMAND_ENTRY(libcrypto, EVP_PKEY_free);
  real(key);
}

EVP_MD_CTX* EVP_MD_CTX_new(void) {
  CORVANE_ON_DEMAND_ENTRY(libcrypto, EVP_MD_CTX_new);
  return real();
}

void EVP_MD_CTX_free(EVP_MD_CTX* context) {
  CORVANE_ON_DEMAND_ENTRY(libcrypto, EVP_MD_CTX_free);
  real(context);
}

int EVP_DigestVerifyInit(EVP_MD_CTX* context, EVP_PKEY_CTX** key_context, const EVP_MD* type, ENGINE* engine,
                         EVP_PKEY* key) {
  CORVANE_ON_DEMAND_ENTRY(libcrypto, EVP_DigestVerifyInit);
  return real(context, key_context, type, engine, key);
}

int EVP_DigestVerify(EVP_MD_CTX* context, const unsigned char* signature, size_t signature_length,
                     const unsigned char* message, size_t message_length) {
  CORVANE_ON_DEMAND_ENTRY(libcrypto, EVP_DigestVerify);
  return real(context, signature, signature_length, message, message_length);
}

}  // extern "C"

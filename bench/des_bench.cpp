// DES and triple DES, ECB and CBC, beside OpenSSL's EVP ciphers in the same run. Single DES in
// OpenSSL 3 lives in the legacy provider; without it those two comparisons are skipped.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypto/des/des.h"

namespace {

constexpr int64_t kLength = 64 << 10;

const uint8_t kKey[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98,
                          0x76, 0x54, 0x32, 0x10, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67};
const uint8_t kIv[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF};

std::vector<uint8_t> message(size_t n) {
  std::vector<uint8_t> m(n);
  for (size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(i * 131 + 7);
  return m;
}

// Ours: the arguments are the key count, CBC (1) or ECB (0), and the direction (1 deciphers).
void BM_DesCrypt(benchmark::State& state) {
  int key_count = static_cast<int>(state.range(0));
  bool cbc = state.range(1) != 0;
  int direction = static_cast<int>(state.range(2));
  des_schedule schedule;
  des3_schedule(kKey, key_count, &schedule);
  std::vector<uint8_t> in = message(kLength), out(kLength);
  uint8_t iv[8];
  std::copy(kIv, kIv + 8, iv);
  for (auto _ : state) {
    des_crypt(direction, &schedule, cbc ? iv : nullptr, in.data(), out.data(), static_cast<uint32_t>(kLength));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kLength);
}

bool legacy_loaded() {
  // Loaded once for the process; the default provider must then be loaded explicitly too.
  static const bool loaded = OSSL_PROVIDER_load(nullptr, "legacy") != nullptr &&
                             OSSL_PROVIDER_load(nullptr, "default") != nullptr;
  return loaded;
}

// Enciphers, or deciphers when the benchmark's argument is 1.
void openssl_cipher(benchmark::State& state, const char* name) {
  bool encrypt = state.range(0) == 0;
  bool single = std::string(name).rfind("DES-", 0) == 0;
  if (single && !legacy_loaded()) {
    state.SkipWithError("OpenSSL's legacy provider could not be loaded: no single DES to compare");
    return;
  }
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  if (cipher == nullptr) {
    state.SkipWithError("OpenSSL has no such cipher");
    return;
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (encrypt)
    EVP_EncryptInit_ex(ctx, cipher, nullptr, kKey, kIv);
  else
    EVP_DecryptInit_ex(ctx, cipher, nullptr, kKey, kIv);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::vector<uint8_t> in = message(kLength), out(kLength);
  int length = 0;
  for (auto _ : state) {
    if (encrypt)
      EVP_EncryptUpdate(ctx, out.data(), &length, in.data(), static_cast<int>(kLength));
    else
      EVP_DecryptUpdate(ctx, out.data(), &length, in.data(), static_cast<int>(kLength));
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  state.SetBytesProcessed(state.iterations() * kLength);
}

void BM_OpenSslDesEde3(benchmark::State& state) { openssl_cipher(state, "DES-EDE3-ECB"); }
void BM_OpenSslDesEde3Cbc(benchmark::State& state) { openssl_cipher(state, "DES-EDE3-CBC"); }
void BM_OpenSslDesEcb(benchmark::State& state) { openssl_cipher(state, "DES-ECB"); }
void BM_OpenSslDesCbc(benchmark::State& state) { openssl_cipher(state, "DES-CBC"); }

}  // namespace

BENCHMARK(BM_DesCrypt)
    ->ArgNames({"keys", "cbc", "dec"})
    ->ArgsProduct({{3, 1}, {0, 1}, {0, 1}});
BENCHMARK(BM_OpenSslDesEde3)->ArgName("dec")->Arg(0)->Arg(1);
BENCHMARK(BM_OpenSslDesEde3Cbc)->ArgName("dec")->Arg(0)->Arg(1);
BENCHMARK(BM_OpenSslDesEcb)->ArgName("dec")->Arg(0)->Arg(1);
BENCHMARK(BM_OpenSslDesCbc)->ArgName("dec")->Arg(0)->Arg(1);
BENCHMARK_MAIN();

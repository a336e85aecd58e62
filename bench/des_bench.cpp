// DES and triple DES, ECB and CBC, both ways, on each of our paths beside OpenSSL's EVP ciphers
// in the same run: 64 KiB messages, 64-byte ones, and the 64-byte three-key CBC token with its
// key schedule made afresh on both sides. Single DES in OpenSSL 3 lives in the legacy provider;
// without it those comparisons are skipped. BM_DesTail compares, for a few blocks, a partly
// filled slice with the single-block path: the engine's choice between them. BM_DesSlicePasses
// with no passes measures the transposition into and out of bit-sliced form.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypto/des/des.h"
#include "crypto/des/des_internal.h"

namespace {

using des_internal::des_path;

constexpr int64_t kLong = 64 << 10;
constexpr int64_t kShort = 64;

const uint8_t kKey[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98,
                          0x76, 0x54, 0x32, 0x10, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67};
const uint8_t kIv[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF};

std::vector<uint8_t> message(size_t n) {
  std::vector<uint8_t> m(n);
  for (size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(i * 131 + 7);
  return m;
}

// The path of argument `index` (0 portable, 1 AVX2, 2 AVX-512), or false after skipping the
// benchmark when this processor lacks it.
bool path_argument(benchmark::State& state, int index, des_path& path) {
  const des_path paths[3] = {des_path::portable, des_path::avx2, des_path::avx512};
  path = paths[state.range(index)];
  if (des_internal::resolve(path) != path) {
    state.SkipWithError("this processor lacks the path");
    return false;
  }
  return true;
}

des_internal::slice_fn slice_of(des_path path) {
  return path == des_path::avx512 ? des_internal::slice_avx512
         : path == des_path::avx2 ? des_internal::slice_avx2
                                  : des_internal::slice_portable;
}

// Ours: key count, CBC (1) or ECB (0), direction (1 deciphers), path, length.
void BM_Des(benchmark::State& state) {
  int key_count = static_cast<int>(state.range(0));
  bool cbc = state.range(1) != 0;
  int direction = static_cast<int>(state.range(2));
  des_path path;
  if (!path_argument(state, 3, path)) return;
  int64_t length = state.range(4);
  des_schedule schedule;
  des_internal::schedule(path, kKey, key_count, &schedule);
  std::vector<uint8_t> in = message(static_cast<size_t>(length)), out(static_cast<size_t>(length));
  uint8_t iv[8];
  std::copy(kIv, kIv + 8, iv);
  for (auto _ : state) {
    des_internal::crypt(path, direction, &schedule, cbc ? iv : nullptr, in.data(), out.data(),
                        static_cast<uint32_t>(length));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * length);
}

// The token: a fresh three-key schedule, then 64 bytes of CBC. Direction, path.
void BM_DesToken(benchmark::State& state) {
  int direction = static_cast<int>(state.range(0));
  des_path path;
  if (!path_argument(state, 1, path)) return;
  std::vector<uint8_t> in = message(kShort), out(kShort);
  des_schedule schedule;
  for (auto _ : state) {
    uint8_t iv[8];
    std::copy(kIv, kIv + 8, iv);
    des_internal::schedule(path, kKey, 3, &schedule);
    des_internal::crypt(path, direction, &schedule, iv, in.data(), out.data(), static_cast<uint32_t>(kShort));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kShort);
}

// Three-key ECB encryption of a few blocks: path, blocks, then 0 for a partly filled slice or 1
// for the single-block path.
void BM_DesTail(benchmark::State& state) {
  des_path path;
  if (!path_argument(state, 0, path)) return;
  uint32_t blocks = static_cast<uint32_t>(state.range(1));
  bool single = state.range(2) != 0;
  des_schedule schedule;
  des_internal::schedule(path, kKey, 3, &schedule);
  des_internal::Passes passes{
      3, {schedule.subkeys, schedule.subkeys + 32, schedule.subkeys + 64}, {false, true, false}};
  std::vector<uint8_t> in = message(8 * blocks), out(8 * blocks);
  std::vector<uint64_t> masks(3 * 768);
  des_internal::slice_fn slice = slice_of(path);
  des_internal::blocks_fn run = path == des_path::avx512 ? des_internal::blocks_avx512 : des_internal::blocks_portable;
  for (auto _ : state) {
    if (single) {
      // As the engine does it: groups of four.
      for (uint32_t at = 0; at < blocks; at += 4) {
        uint32_t l[4] = {}, r[4] = {};
        for (int i = 0; i < 4; ++i) l[i] = r[i] = in[(8 * at + static_cast<uint32_t>(i)) % in.size()];
        run(passes, l, r, blocks - at < 4 ? static_cast<int>(blocks - at) : 4);
        benchmark::DoNotOptimize(l);
      }
    } else {
      // As the engine does it: the key masks made for the call.
      des_internal::expand_key_masks(passes, masks.data());
      slice(passes, masks.data(), nullptr, in.data(), out.data(), blocks);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * 8 * blocks);
}

// The cost of the transposition into and out of bit-sliced form: 64 KiB through the slices of a
// path (argument 0) with no passes at all (argument 1 is 0), beside one pass and three.
void BM_DesSlicePasses(benchmark::State& state) {
  des_path path;
  if (!path_argument(state, 0, path)) return;
  des_schedule schedule;
  des_internal::schedule(path, kKey, 3, &schedule);
  des_internal::Passes passes{static_cast<int>(state.range(1)),
                              {schedule.subkeys, schedule.subkeys + 32, schedule.subkeys + 64},
                              {false, true, false}};
  std::vector<uint8_t> in = message(kLong), out(kLong);
  std::vector<uint64_t> masks(3 * 768);
  des_internal::expand_key_masks(passes, masks.data());
  des_internal::slice_fn slice = slice_of(path);
  for (auto _ : state) {
    slice(passes, masks.data(), nullptr, in.data(), out.data(), static_cast<uint32_t>(kLong / 8));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kLong);
}

bool legacy_loaded() {
  // Loaded once for the process; the default provider must then be loaded explicitly too.
  static const bool loaded = OSSL_PROVIDER_load(nullptr, "legacy") != nullptr &&
                             OSSL_PROVIDER_load(nullptr, "default") != nullptr;
  return loaded;
}

EVP_CIPHER* fetch(benchmark::State& state, const char* name) {
  bool single = std::string(name).rfind("DES-", 0) == 0;
  if (single && !legacy_loaded()) {
    state.SkipWithError("OpenSSL's legacy provider could not be loaded: no single DES to compare");
    return nullptr;
  }
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  if (cipher == nullptr) state.SkipWithError("OpenSSL has no such cipher");
  return cipher;
}

void init(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, bool encrypt) {
  if (encrypt)
    EVP_EncryptInit_ex(ctx, cipher, nullptr, kKey, kIv);
  else
    EVP_DecryptInit_ex(ctx, cipher, nullptr, kKey, kIv);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
}

// Enciphers `length` bytes, or deciphers them when `decrypt`; with `fresh_key` the key is set up
// again for each message (EVP's init expands it), as for the token.
void openssl_run(benchmark::State& state, const char* name, bool decrypt, int64_t length, bool fresh_key) {
  EVP_CIPHER* cipher = fetch(state, name);
  if (cipher == nullptr) return;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  init(ctx, cipher, !decrypt);
  std::vector<uint8_t> in = message(static_cast<size_t>(length)), out(static_cast<size_t>(length));
  int written = 0;
  for (auto _ : state) {
    if (fresh_key) init(ctx, cipher, !decrypt);
    if (decrypt)
      EVP_DecryptUpdate(ctx, out.data(), &written, in.data(), static_cast<int>(length));
    else
      EVP_EncryptUpdate(ctx, out.data(), &written, in.data(), static_cast<int>(length));
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  state.SetBytesProcessed(state.iterations() * length);
}

// Arguments: 1 deciphers, then the length.
void openssl_cipher(benchmark::State& state, const char* name) {
  openssl_run(state, name, state.range(0) != 0, state.range(1), false);
}

void BM_OpenSslDesEde3(benchmark::State& state) { openssl_cipher(state, "DES-EDE3-ECB"); }
void BM_OpenSslDesEde3Cbc(benchmark::State& state) { openssl_cipher(state, "DES-EDE3-CBC"); }
void BM_OpenSslDesEcb(benchmark::State& state) { openssl_cipher(state, "DES-ECB"); }
void BM_OpenSslDesCbc(benchmark::State& state) { openssl_cipher(state, "DES-CBC"); }

// The token on OpenSSL's side; the argument is 1 to decipher.
void BM_OpenSslToken(benchmark::State& state) { openssl_run(state, "DES-EDE3-CBC", state.range(0) != 0, kShort, true); }

}  // namespace

BENCHMARK(BM_Des)
    ->ArgNames({"keys", "cbc", "dec", "path", "bytes"})
    ->ArgsProduct({{3, 1}, {0, 1}, {0, 1}, {0, 1, 2}, {kLong, kShort}});
BENCHMARK(BM_DesToken)->ArgNames({"dec", "path"})->ArgsProduct({{0, 1}, {0, 1, 2}});
BENCHMARK(BM_DesTail)
    ->ArgNames({"path", "blocks", "single"})
    ->ArgsProduct({{0, 1, 2}, {4, 8, 12, 16, 24, 32, 48, 64}, {0, 1}});
BENCHMARK(BM_DesSlicePasses)->ArgNames({"path", "passes"})->ArgsProduct({{0, 1, 2}, {0, 1, 3}});
BENCHMARK(BM_OpenSslDesEde3)->ArgNames({"dec", "bytes"})->ArgsProduct({{0, 1}, {kLong, kShort}});
BENCHMARK(BM_OpenSslDesEde3Cbc)->ArgNames({"dec", "bytes"})->ArgsProduct({{0, 1}, {kLong, kShort}});
BENCHMARK(BM_OpenSslDesEcb)->ArgNames({"dec", "bytes"})->ArgsProduct({{0, 1}, {kLong, kShort}});
BENCHMARK(BM_OpenSslDesCbc)->ArgNames({"dec", "bytes"})->ArgsProduct({{0, 1}, {kLong, kShort}});
BENCHMARK(BM_OpenSslToken)->ArgName("dec")->Arg(0)->Arg(1);
BENCHMARK_MAIN();

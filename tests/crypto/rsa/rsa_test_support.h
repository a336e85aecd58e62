// What the RSA tests share: a seeded byte source that counts its bytes, generation into owned
// bytes, and the keys of the run, generated once.
#ifndef TZ_TESTS_CRYPTO_RSA_RSA_TEST_SUPPORT_H
#define TZ_TESTS_CRYPTO_RSA_RSA_TEST_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>

#include "support/test_data.h"

namespace rsa_test {

using test_data::Bytes;

// A stream of bytes: those of `script` first, then random bytes from a seed; counts what it
// hands out.
class ByteStream {
 public:
  explicit ByteStream(uint64_t seed, Bytes script = {}) : rng_(seed), script_(std::move(script)) {}
  uint8_t next() {
    const uint64_t at = drawn_++;
    return at < script_.size() ? script_[at] : static_cast<uint8_t>(rng_() >> 56);
  }
  uint64_t drawn() const { return drawn_; }

 private:
  std::mt19937_64 rng_;
  Bytes script_;
  uint64_t drawn_ = 0;
};

// The library's byte source: one byte of the stream installed last with use_stream.
int stream_byte();
void use_stream(ByteStream* stream);

// Sizes of the blobs of a `bits`-bit key.
size_t private_size(int kind, int bits);
size_t public_size(int bits, const uint8_t* exponent);

// rsa_generate(bits, flags, exponent, null, ...) drawing from `stream`; the blob's bytes, or
// empty after a failure.
Bytes generate(int bits, int flags, const uint8_t* exponent, ByteStream& stream);

// rsa_public_blob(private_blob, exponent, null) as bytes; empty after a failure.
Bytes public_blob(const Bytes& private_blob, const uint8_t* exponent);

// A key of the run with e = 65537: its private blobs of kinds 16 and 17 from the same draws, and
// its public blob. Made on first use from the run's seed.
struct Key {
  int bits;
  uint64_t seed;
  Bytes crt, plain, pub;
};
const Key& key(int bits);  // 512, 1024 or 2048
constexpr int key_sizes[] = {512, 1024, 2048};

// The run's seed (test_data::test_seed, taken once).
uint64_t run_seed();

}  // namespace rsa_test

#endif

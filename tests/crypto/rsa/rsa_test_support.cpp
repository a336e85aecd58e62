/*
 * Generates RSA test keys from seeded byte streams, copies each heap blob into a vector and frees
 * it, and caches one key set per bit size. Generation reads its bytes through one shared pointer,
 * so only one can run at a time.
 */
#include "tests/crypto/rsa/rsa_test_support.h"

#include <cstdlib>
#include <map>
#include <utility>

#include "crypto/rsa/rsa.h"

namespace rsa_test {

namespace {
// rsa_generate takes a plain function, so the stream it reads sits here.
ByteStream* current_stream = nullptr;
}  // namespace

int stream_byte() { return current_stream->next(); }
void use_stream(ByteStream* stream) { current_stream = stream; }

// Three header bytes, then five half-length fields or two full-length ones: 1024 bits give 323 for
// kind 16, else 259.
size_t private_size(int kind, int bits) {
  return kind == 16 ? 3 + 5 * size_t((bits + 15) / 16) : 3 + 2 * size_t((bits + 7) / 8);
}

// The 4 covers the header and the exponent's count byte, which exponent[0] holds.
size_t public_size(int bits, const uint8_t* exponent) { return 4 + size_t((bits + 7) / 8) + exponent[0]; }

Bytes generate(int bits, int flags, const uint8_t* exponent, ByteStream& stream) {
  use_stream(&stream);
  uint8_t* blob = rsa_generate(bits, flags, exponent, nullptr, stream_byte);
  use_stream(nullptr);
  if (blob == nullptr) return {};
  // The mask drops the top flag bit, leaving the kind.
  Bytes bytes(blob, blob + private_size(flags & 0x7F, bits));
  std::free(blob);
  return bytes;
}

Bytes public_blob(const Bytes& private_blob, const uint8_t* exponent) {
  uint8_t* blob = rsa_public_blob(private_blob.data(), exponent, nullptr);
  if (blob == nullptr) return {};
  Bytes bytes(blob, blob + public_size(private_blob[1] << 8 | private_blob[2], exponent));
  std::free(blob);
  return bytes;
}

uint64_t run_seed() {
  static const uint64_t seed = test_data::test_seed();
  return seed;
}

const Key& key(int bits) {
  static std::map<int, Key> keys;
  auto found = keys.find(bits);
  if (found != keys.end()) return found->second;
  Key k{bits, run_seed() + uint64_t(bits), {}, {}, {}};
  // Equal seeds make both kinds draw the same byte sequence.
  ByteStream for_crt(k.seed), for_plain(k.seed);
  k.crt = generate(bits, 16, rsa_exponent_65537, for_crt);
  k.plain = generate(bits, 17, rsa_exponent_65537, for_plain);
  if (!k.crt.empty()) k.pub = public_blob(k.crt, rsa_exponent_65537);
  // Map nodes never move, so returned references survive later insertions.
  return keys.emplace(bits, std::move(k)).first->second;
}

}  // namespace rsa_test

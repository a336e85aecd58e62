// The key and digest objects and the generators, on secret keys, data and state.
//
// Key generation is not a case: the entropy generator's samples are the time between clock steps,
// and it branches on them by design (a sample ends when the clock moves; its health tests and its
// entropy estimate look at the counts). What follows the samples, the condensing of the pool and
// the hand-out of the block, is covered here on a record marked secret.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "crypto/random/entropy.h"
#include "crypto/random/rng.h"
#include "keys/crypto_key.h"
#include "keys/message_digest.h"
#include "ctgrind.h"

namespace {

// An entropy record in the middle of its life: a pool and a full block, both secret.
void secret_entropy_record(entropy_state* record, uint64_t seed) {
  ctgrind::bytes_source source{seed};
  *record = entropy_state{};
  source.fill(record->pool, sizeof record->pool);
  source.fill(record->block, sizeof record->block);
  record->available = 8;
  record->sample_target = 64;
  ctgrind::secret(record->pool, sizeof record->pool);
  ctgrind::secret(record->block, sizeof record->block);
}

}  // namespace

// The digest object over a secret message; the digest it hands out becomes public here.
TZ_CTGRIND_CASE(sha_digest_object, false) {
  ctgrind::bytes_source source{11};
  uint8_t message[150];
  source.fill(message, sizeof message);
  ShaDigest sha;
  for (uint32_t length : {0u, 20u, 64u, 150u}) {
    ctgrind::secret(message, sizeof message);
    uint32_t out_length = 0;
    uint8_t* out = nullptr;
    ctgrind::expect(sha.digest(length, message, &out_length, &out) == 0, "digest status");
    ctgrind::reveal(out, out_length);
    std::free(out);
  }
}

// condense_pool folds the digest of a secret pool into a secret block.
TZ_CTGRIND_CASE(entropy_condense, false) {
  entropy_state record;
  secret_entropy_record(&record, 12);
  condense_pool(record.pool, sizeof record.pool, record.block);
  ctgrind::reveal(record.block, sizeof record.block);
}

// Bytes handed out of a secret block: where each goes depends only on the count.
TZ_CTGRIND_CASE(entropy_hand_out, false) {
  entropy_state record;
  secret_entropy_record(&record, 13);
  uint8_t out[8];
  ctgrind::expect(entropy_fill(&record, out, 3) == 0, "first fill");
  ctgrind::expect(entropy_fill(&record, out + 3, 5) == 0, "second fill");
  ctgrind::reveal(out, sizeof out);
}

// The reseeding generator on a secret buffer: seeded from secret bytes, then every position of
// the buffer and every re-hash, with entropy bytes from a secret block mixed in at every third count.
TZ_CTGRIND_CASE(rng_bytes, false) {
  ctgrind::bytes_source source{14};
  uint8_t seed[40];
  source.fill(seed, sizeof seed);
  for (uint32_t interval : {0u, 3u}) {
    rng_state generator{};
    generator.reseed_interval = interval;
    generator.reseed_seconds = 1000000;
    secret_entropy_record(&generator.entropy, 15);
    ctgrind::secret(seed, sizeof seed);
    rng_seed(&generator, seed, sizeof seed);
    // 23 bytes: at counts 3 to 24 the mixings take exactly the block's 8 bytes, so no new block
    // is gathered from the clock.
    uint8_t out[23];
    ctgrind::expect(rng_bytes(&generator, out, sizeof out) == 0, "rng status");
    ctgrind::reveal(out, sizeof out);
  }
}

namespace {

// A triple-DES key with secret bytes and a digest object.
struct secret_key {
  ShaDigest sha;
  TripleDesKey key{&sha};
  explicit secret_key(uint64_t seed) {
    ctgrind::bytes_source source{seed};
    auto* bytes = static_cast<uint8_t*>(std::malloc(24));
    source.fill(bytes, 24);
    ctgrind::secret(bytes, 24);
    key.set_key_bytes(bytes);
    key.set_key_length(24);
  }
};

}  // namespace

// Encryption and decryption of secret data, padded and whole; the ciphertext is public, the
// decrypted data stays secret until the case looks at it.
TZ_CTGRIND_CASE(key_encrypt_decrypt, false) {
  secret_key k{21};
  ctgrind::bytes_source source{22};
  uint8_t data[27];
  source.fill(data, sizeof data);
  for (uint32_t length : {8u, 27u}) {
    ctgrind::secret(data, sizeof data);
    uint32_t n = 0;
    uint8_t* ciphertext = nullptr;
    ctgrind::expect(k.key.encrypt(length, data, &n, &ciphertext) == 0, "encrypt status");
    ctgrind::reveal(ciphertext, n);
    uint32_t m = 0;
    uint8_t* plaintext = nullptr;
    ctgrind::expect(k.key.decrypt(n, ciphertext, &m, &plaintext) == 0, "decrypt status");
    ctgrind::reveal(plaintext, m);
    ctgrind::reveal(data, sizeof data);
    ctgrind::expect(m == n && std::memcmp(plaintext, data, length) == 0, "round trip");
    std::free(ciphertext);
    std::free(plaintext);
  }
}

// A signature of secret data, and its check: the signature and the verdict are public.
TZ_CTGRIND_CASE(key_sign_verify, false) {
  secret_key k{23};
  ctgrind::bytes_source source{24};
  uint8_t data[29];
  source.fill(data, sizeof data);
  ctgrind::secret(data, sizeof data);
  uint32_t n = 0;
  uint8_t* signature = nullptr;
  ctgrind::expect(k.key.sign(sizeof data, data, &n, &signature) == 0, "sign status");
  ctgrind::reveal(signature, n);
  int status = k.key.verify(sizeof data, data, n, signature);
  ctgrind::reveal(&status, sizeof status);
  ctgrind::expect(status == 0, "verify status");
  signature[0] ^= 1;
  status = k.key.verify(sizeof data, data, n, signature);
  ctgrind::reveal(&status, sizeof status);
  ctgrind::expect(status == 1, "verify of a changed signature");
  std::free(signature);
}

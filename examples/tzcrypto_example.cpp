// The library as another program uses it: an RSA key pair and a round trip through its public
// and private keys, triple-DES encryption, signing and verifying with SHA-1, and a number in
// decimal. It releases everything it obtains, and exits 0 only when every check holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/bignum/bignum.h"
#include "crypto/crypto.h"
#include "crypto/random/rng.h"
#include "crypto/rsa/rsa.h"
#include "keys/crypto_key.h"
#include "keys/message_digest.h"

namespace {

int last_error = 0;
int failures = 0;

void check(bool ok, const char* what) {
  std::printf("%-6s %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

// The RSA generator takes its random bytes from a function without arguments, so the generator
// that feeds it lives at file scope. A failing clock cannot be reported through a byte, hence
// the flag.
rng_state generator;
bool generator_failed = false;

int next_byte() {
  uint8_t byte = 0;
  if (rng_bytes(&generator, &byte, 1) != 0) generator_failed = true;
  return byte;
}

// 1024 bits keeps the run short, also under the sanitizers; real keys want 2048 or more.
constexpr int key_bits = 1024;
constexpr int block_size = (key_bits + 7) / 8;

void rsa_tour() {
  uint8_t* private_blob = rsa_generate(key_bits, 16, rsa_exponent_65537, nullptr, next_byte);
  check(private_blob != nullptr && !generator_failed, "RSA key pair generated");
  if (private_blob == nullptr) return;
  uint8_t* public_blob = rsa_public_blob(private_blob, rsa_exponent_65537, nullptr);
  check(public_blob != nullptr, "public key taken from the private key");

  if (public_blob != nullptr) {
    // A block below the modulus: its top byte is zero, the modulus's is not.
    std::vector<uint8_t> block(block_size);
    for (int i = 1; i < block_size; ++i) block[i] = static_cast<uint8_t>(next_byte());
    const std::vector<uint8_t> original = block;
    check(rsa_transform(public_blob, block.data()) == block_size && block != original,
          "RSA public-key operation changes the block");
    check(rsa_transform(private_blob, block.data()) == block_size && block == original,
          "RSA private-key operation gives it back");
  }

  // The modulus as a number, printed in decimal and read back.
  std::vector<uint8_t> modulus(block_size);
  const int length = rsa_blob_modulus(private_blob, modulus.data());
  bignum* n = bn_from_bytes(1, modulus.data(), length, nullptr);
  check(n != nullptr && bn_bit_length(n) == key_bits, "modulus read as a number of 1024 bits");
  char* text = n != nullptr ? bn_to_text(n, 10, nullptr) : nullptr;
  if (text != nullptr) std::printf("       n = %s\n", text);
  bignum* read_back = text != nullptr ? bn_from_text(text, 10, nullptr) : nullptr;
  check(read_back != nullptr && bn_cmp(read_back, n) == 0, "decimal text reads back as the modulus");

  std::free(text);
  bn_free(read_back);
  bn_free(n);
  std::free(public_blob);
  // The private blob holds the primes: wipe it before it goes.
  crypto_wipe(private_blob, 3 + 5 * ((key_bits + 15) / 16));
  std::free(private_blob);
}

void triple_des_tour() {
  ShaDigest sha;
  TripleDesKey key(&sha);
  check(key.generate() == 0, "triple-DES key generated");

  static const char message[] = "Meet me at the usual place at ten.";
  const auto* data = reinterpret_cast<const uint8_t*>(message);
  const uint32_t length = sizeof message - 1;

  uint32_t cipher_length = 0, plain_length = 0, signature_length = 0;
  uint8_t *cipher = nullptr, *plain = nullptr, *signature = nullptr;
  if (key.encrypt(length, data, &cipher_length, &cipher) == 0 &&
      key.decrypt(cipher_length, cipher, &plain_length, &plain) == 0) {
    // Encryption pads with zeros to whole 8-byte blocks; decryption leaves the padding.
    check(cipher_length == (length + 7) / 8 * 8 && std::memcmp(cipher, data, length) != 0 &&
              plain_length == cipher_length && std::memcmp(plain, data, length) == 0,
          "triple-DES encrypt and decrypt round trip");
  } else {
    check(false, "triple-DES encrypt and decrypt");
  }

  check(key.sign(length, data, &signature_length, &signature) == 0, "message signed");
  if (signature != nullptr) {
    check(key.verify(length, data, signature_length, signature) == 0, "signature verifies");
    std::vector<uint8_t> altered(data, data + length);
    altered[0] ^= 1;
    check(key.verify(length, altered.data(), signature_length, signature) == 1,
          "signature fails on an altered message");
  }
  std::free(cipher);
  std::free(plain);
  std::free(signature);
}  // the key wipes and releases its bytes here

}  // namespace

// The library's error hook: a program that defines it receives every failure code.
void crypto_error(int code) {
  last_error = code;
}

int main() {
  // Zeroed (it is static), then set up and seeded from the clock-jitter entropy generator. An
  // entropy byte is mixed in every 256 bytes once a minute has passed since the last block.
  generator.reseed_interval = 256;
  generator.reseed_seconds = 60;
  rng_seed(&generator, nullptr, 32);
  check(generator.counter != 0, "random generator seeded");

  if (generator.counter != 0) rsa_tour();
  triple_des_tour();
  crypto_wipe(&generator, sizeof generator);

  if (last_error != 0) std::printf("last library error: %d\n", last_error);
  std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks FAILED");
  return failures == 0 ? 0 : 1;
}

// The RSA operation with a private key and the block marked secret, the modulus and public blob
// of a private blob with its private fields secret, and key generation with the byte source's
// bytes secret.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/rsa/rsa.h"
#include "ctgrind.h"

namespace {

ctgrind::bytes_source* source_in_use = nullptr;
bool source_secret = false;
uint64_t bytes_drawn = 0;

int next_byte() {
  ++bytes_drawn;
  uint8_t b = source_in_use->next();
  if (source_secret) ctgrind::secret(&b, 1);
  return b;
}

std::vector<uint8_t> key(int bits, int kind) {
  ctgrind::bytes_source source{42};
  source_in_use = &source;
  source_secret = false;
  uint8_t* blob = rsa_generate(bits, kind, rsa_exponent_65537, nullptr, next_byte);
  ctgrind::expect(blob != nullptr, "a key");
  const size_t size = kind == 16 ? 3 + 5 * static_cast<size_t>((bits + 15) / 16) : 3 + 2 * static_cast<size_t>((bits + 7) / 8);
  std::vector<uint8_t> out(blob, blob + size);
  std::free(blob);
  return out;
}

// The private operation on blocks below and above the modulus, the key's fields and the block
// secret; only the image is looked at.
void transform_secretly(int kind) {
  for (int bits : {512, 1024}) {
    std::vector<uint8_t> blob = key(bits, kind);
    const size_t nb = static_cast<size_t>(bits + 7) / 8;
    ctgrind::bytes_source source{7};
    for (int round = 0; round < 3; ++round) {
      std::vector<uint8_t> block(nb);
      source.fill(block.data(), nb);
      if (round == 2) block.assign(nb, 0xFF);  // at or above n
      // Kind 17's n is public; every other field is secret.
      const size_t secret_from = kind == 17 ? 3 + nb : 3;
      ctgrind::secret(blob.data() + secret_from, blob.size() - secret_from);
      ctgrind::secret(block.data(), nb);
      const int written = rsa_transform(blob.data(), block.data());
      ctgrind::expect(written == static_cast<int>(nb), "the image");
      ctgrind::reveal(block.data(), nb);
    }
  }
}

}  // namespace

TZ_CTGRIND_CASE(rsa_transform_crt, false) { transform_secretly(16); }
TZ_CTGRIND_CASE(rsa_transform_plain, false) { transform_secretly(17); }

// The modulus of private blobs of 4096 bits (p and q of 32 limbs or more, where a product could
// take a divided way) with every private field secret: only n, public by design, may be made
// public. The blobs need not be keys: kind 16 with p and q of two top bits set, which a 4096-bit
// n fits, and with p's top byte cleared, whose n is a byte short and refused; kind 17 with n
// public and d secret.
namespace {
constexpr int modulus_test_bits = 4096;

std::vector<std::vector<uint8_t>> modulus_blobs() {
  constexpr size_t nb = modulus_test_bits / 8, pb = modulus_test_bits / 16;
  ctgrind::bytes_source source{11};
  std::vector<uint8_t> crt(3 + 5 * pb), plain(3 + 2 * nb);
  for (std::vector<uint8_t>* blob : {&crt, &plain}) {
    source.fill(blob->data(), blob->size());
    (*blob)[0] = blob == &crt ? 16 : 17;
    (*blob)[1] = modulus_test_bits >> 8;
    (*blob)[2] = modulus_test_bits & 0xFF;
  }
  crt[3] |= 0xC0;
  crt[3 + pb] |= 0xC0;
  std::vector<uint8_t> short_product = crt;
  short_product[3] = 0;
  return {crt, short_product, plain};
}

// The private fields of the blob secret: every field of kind 16, d of kind 17.
void mark_private(std::vector<uint8_t>& blob) {
  const size_t from = blob[0] == 17 ? 3 + modulus_test_bits / 8 : 3;
  ctgrind::secret(blob.data() + from, blob.size() - from);
}
}  // namespace

TZ_CTGRIND_CASE(rsa_blob_modulus, false) {
  for (std::vector<uint8_t>& blob : modulus_blobs()) {
    const bool refused = blob[0] == 16 && blob[3] == 0;
    mark_private(blob);
    std::vector<uint8_t> n(modulus_test_bits / 8);
    const int written = rsa_blob_modulus(blob.data(), n.data());
    ctgrind::reveal(n.data(), n.size());
    ctgrind::expect(written == (refused ? 0 : modulus_test_bits / 8), "the modulus, or none for a short product");
    ctgrind::expect(refused || (n[0] & 0x80) != 0, "a modulus of all its bits");
  }
}

TZ_CTGRIND_CASE(rsa_public_blob, false) {
  for (std::vector<uint8_t>& blob : modulus_blobs()) {
    const bool refused = blob[0] == 16 && blob[3] == 0;
    std::vector<uint8_t> n(modulus_test_bits / 8);
    if (!refused) ctgrind::expect(rsa_blob_modulus(blob.data(), n.data()) != 0, "the modulus");
    mark_private(blob);
    uint8_t* made = rsa_public_blob(blob.data(), rsa_exponent_65537, nullptr);
    ctgrind::expect((made == nullptr) == refused, "a public blob, or none for a short product");
    if (made == nullptr) continue;
    const size_t size = 3 + n.size() + 4;
    ctgrind::reveal(made, size);
    ctgrind::expect(made[0] == 18 && std::memcmp(made + 3, n.data(), n.size()) == 0, "the public blob's n");
    std::free(made);
  }
}

// Key generation with every byte of the source secret: only the points where a candidate is
// turned down may be made public, and the library does that itself. Each key's count of values
// made public is printed, with how many bytes it drew.
namespace {
void generate_secretly(const char* name, int kind, int flags_test) {
  for (int bits : {64, 512, 1024}) {
    ctgrind::bytes_source source{static_cast<uint64_t>(bits + kind)};
    source_in_use = &source;
    source_secret = true;
    const ctgrind::declassified before = ctgrind::declassified_so_far();
    bytes_drawn = 0;
    uint8_t* blob = rsa_generate(bits, kind | flags_test << 8, rsa_exponent_65537, nullptr, next_byte);
    source_secret = false;
    ctgrind::expect(blob != nullptr, "a key");
    std::free(blob);
    const ctgrind::declassified after = ctgrind::declassified_so_far();
    std::printf("      %s, %d bits: %llu values made public, %llu of them secret; %llu bytes drawn\n", name,
                bits, static_cast<unsigned long long>(after.values - before.values),
                static_cast<unsigned long long>(after.secret - before.secret),
                static_cast<unsigned long long>(bytes_drawn));
  }
}
}  // namespace

TZ_CTGRIND_CASE(rsa_generate_crt, false) { generate_secretly("rsa_generate_crt", 16, 0); }
TZ_CTGRIND_CASE(rsa_generate_plain, false) { generate_secretly("rsa_generate_plain", 17, 0); }
TZ_CTGRIND_CASE(rsa_generate_fermat, false) { generate_secretly("rsa_generate_fermat", 16, 2); }

// The RSA operation with a private key and the block marked secret, and key generation with the
// byte source's bytes secret.
#include <cstdio>
#include <cstdlib>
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

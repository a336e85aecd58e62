// RSA: keys of 64 to 128 bits generated from bytes of the input, checked with GMP and through
// round trips of rsa_transform, the two private kinds agreeing; and rsa_transform,
// rsa_blob_modulus and rsa_public_blob on blobs read from the input, against GMP, the operation
// run on every limb path of the processor that runs code of its own (blobs of 1024 to 8192 bits
// reach the IFMA kernels).
//
// Input: a selector byte, then
//   even, a generated key: size byte (bits = 64 + 2 (byte % 33)), kind byte (bit 0 the kind,
//          bit 7 passed as flag bit 7), test selector byte (t = byte below 32, else
//          12 + byte % 20), exponent byte (0 e = 3, 1 e = 65537, else a counted exponent of
//          byte % 4 + 1 bytes that follow), then the bytes the generator draws; once they are
//          spent it draws from a generator seeded with the input;
//   odd, a blob: kind byte (bit 7 set: the kind is the other bits, and B any value up to 8192),
//          two size bytes (B = value up to 4096, else value % 1025; with bit 7, value % 8193),
//          exponent length byte (kind 18), the blob's fields and the block, zeros when the input
//          runs out.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "crypto/bignum/bn_internal.h"
#include "crypto/crypto.h"
#include "crypto/rsa/rsa.h"
#include "crypto/rsa/rsa_internal.h"
#include "fuzz/fuzz_support.h"
#include "support/limb_paths.h"

namespace {

using fuzz::Bytes;
using fuzz::hex;

// The generator's byte source: the script, then xorshift64 from the seed.
struct Stream {
  Bytes script;
  size_t at = 0;
  uint64_t state = 1;
  Bytes drawn;  // every byte handed out since the restart
  uint8_t next() {
    uint8_t b;
    if (at < script.size()) {
      b = script[at++];
    } else {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      b = static_cast<uint8_t>(state >> 56);
    }
    drawn.push_back(b);
    return b;
  }
};
Stream stream;
int stream_byte() { return stream.next() | 0x5A00; }

void restart(const Bytes& script, uint64_t seed) {
  stream.script = script;
  stream.at = 0;
  stream.state = seed | 1;
  stream.drawn.clear();
}

Bytes take(uint8_t* blob, size_t size) {
  Bytes b(blob, blob + size);
  crypto_wipe(blob, size);
  std::free(blob);
  return b;
}

// rsa_transform of a copy of the block.
Bytes transform(const Bytes& blob, const Bytes& block) {
  Bytes data = block;
  const int written = rsa_transform(blob.data(), data.data());
  FUZZ_CHECK(written == static_cast<int>(block.size()), "rsa_transform refused " + hex(blob));
  return data;
}

#ifdef TZ_HAVE_GMP
void read_number(fuzz::Mpz& v, const uint8_t* at, size_t bytes) { mpz_import(v, bytes, 1, 1, 0, 0, at); }
#endif

void check_generated(fuzz::Input& in) {
  const int bits = 64 + 2 * (in.byte() % 33);
  const uint8_t kind_byte = in.byte();
  const int kind = 16 + kind_byte % 2;
  // A strong test of strength t runs (t + 1) / 2 bases on each prime, so the strengths 32 to 255,
  // alike but for that count, are folded onto 12 to 31.
  const int selector_byte = in.byte();
  const int selector = selector_byte < 32 ? selector_byte : 12 + selector_byte % 20;
  const uint8_t exponent_choice = in.byte();
  Bytes exponent;
  if (exponent_choice == 0)
    exponent.assign(rsa_exponent_3, rsa_exponent_3 + 2);
  else if (exponent_choice == 1)
    exponent.assign(rsa_exponent_65537, rsa_exponent_65537 + 4);
  else {
    exponent = in.bytes(exponent_choice % 4 + 1);
    exponent.insert(exponent.begin(), static_cast<uint8_t>(exponent.size()));
  }
  uint64_t e = 0;
  for (size_t i = 1; i < exponent.size(); ++i) e = e << 8 | exponent[i];
  const Bytes script = in.rest();
  uint64_t seed = 1469598103934665603u;
  for (uint8_t b : script) seed = (seed ^ b) * 1099511628211u;
  // Flag bit 7 is ignored.
  const int flags = kind | (kind_byte & 0x80) | selector << 8;
  const auto context = [&] {
    return "bits " + std::to_string(bits) + " flags " + std::to_string(flags) + " exponent " + hex(exponent) +
           " bytes " + hex(script);
  };

  restart(script, seed);
  fuzz::clear_errors();
  uint8_t* made = rsa_generate(bits, flags, exponent.data(), nullptr, stream_byte);
  if (selector == 1 || e < 3 || e % 2 == 0) {
    FUZZ_CHECK(made == nullptr && fuzz::only_error() == CRYPTO_ERR_BAD_INPUT, "not refused: " + context());
    return;
  }
  if (made == nullptr) {
    // A source that repeats its candidate three times in a row is refused as broken (a script of
    // equal bytes does that). A draw is 4 (bits / 64 + 1) bytes, whose last word is reduced below
    // 2^(bits / 2 mod 32): its lower words, the draw's first 4 (bits / 64) bytes, must then have
    // been drawn twice before.
    const long draw = 4 * (bits / 64 + 1), lower = 4 * (bits / 64);
    const Bytes& d = stream.drawn;
    size_t seen = 0;
    if (static_cast<long>(d.size()) >= draw) {
      const auto last = d.end() - draw;
      for (auto at = d.begin(); at + lower <= d.end(); ++at) seen += std::equal(last, last + lower, at);
    }
    FUZZ_CHECK(fuzz::only_error() == CRYPTO_ERR_BAD_INPUT && seen >= 3, "no key: " + context());
    return;
  }
  const size_t nb = (static_cast<size_t>(bits) + 7) / 8, pb = (static_cast<size_t>(bits) + 15) / 16;
  const Bytes key = take(made, kind == 16 ? 3 + 5 * pb : 3 + 2 * nb);
  FUZZ_CHECK(key[0] == kind && (key[1] << 8 | key[2]) == bits, "header of " + hex(key) + "\n" + context());

  // The same bytes give the same key in the other kind.
  restart(script, seed);
  const int other_kind = kind == 16 ? 17 : 16;
  made = rsa_generate(bits, other_kind | selector << 8, exponent.data(), nullptr, stream_byte);
  FUZZ_CHECK(made != nullptr, "no key of the other kind: " + context());
  const Bytes other = take(made, other_kind == 16 ? 3 + 5 * pb : 3 + 2 * nb);
  const Bytes& crt = kind == 16 ? key : other;
  const Bytes& plain = kind == 16 ? other : key;
  Bytes n(nb);
  FUZZ_CHECK(rsa_blob_modulus(crt.data(), n.data()) == static_cast<int>(nb) &&
                 std::memcmp(n.data(), plain.data() + 3, nb) == 0,
             "the kinds differ in n: " + hex(crt) + " / " + hex(plain) + "\n" + context());
  uint8_t* pub_made = rsa_public_blob(key.data(), exponent.data(), nullptr);
  FUZZ_CHECK(pub_made != nullptr, context());
  const Bytes pub = take(pub_made, 3 + nb + exponent.size());

  // Round trips on blocks from the stream: one below n, one of any value (reduced).
  for (int trial = 0; trial < 2; ++trial) {
    Bytes x(nb);
    for (uint8_t& b : x) b = stream.next();
    if (trial == 0) x[0] = 0;
    const Bytes c = transform(pub, x);
    const Bytes from_crt = transform(crt, c), from_plain = transform(plain, c);
    const Bytes s = transform(crt, x);
    FUZZ_CHECK(from_crt == from_plain && transform(plain, x) == s,
               "the private kinds differ on " + hex(x) + "\n" + context());
    const Bytes back = transform(pub, s);
    FUZZ_CHECK(from_crt == back, "x " + hex(x) + ": private of public " + hex(from_crt) + ", public of private " +
                                     hex(back) + "\n" + context());
    if (trial == 0) FUZZ_CHECK(from_crt == x, "no round trip of " + hex(x) + ": " + hex(from_crt) + "\n" + context());
#ifdef TZ_HAVE_GMP
    fuzz::Mpz vx, vn, ve, want, got;
    read_number(vx, x.data(), nb);
    read_number(vn, n.data(), nb);
    read_number(ve, exponent.data() + 1, exponent.size() - 1);
    mpz_powm(want, vx, ve, vn);
    read_number(got, c.data(), nb);
    FUZZ_CHECK(mpz_cmp(got, want) == 0, "public image of " + hex(x) + ": " + hex(c) + "\n" + context());
#endif
  }

#ifdef TZ_HAVE_GMP
  // p and q prime of B/2 bits with the two top bits set; e d = 1 modulo (p - 1)(q - 1); the CRT
  // fields derived from d.
  fuzz::Mpz p, q, dp, dq, qinv, d, vn, ve, phi, t, p1, q1;
  read_number(p, crt.data() + 3, pb);
  read_number(q, crt.data() + 3 + pb, pb);
  read_number(dp, crt.data() + 3 + 2 * pb, pb);
  read_number(dq, crt.data() + 3 + 3 * pb, pb);
  read_number(qinv, crt.data() + 3 + 4 * pb, pb);
  read_number(vn, plain.data() + 3, nb);
  read_number(d, plain.data() + 3 + nb, nb);
  mpz_set_ui(ve, static_cast<unsigned long>(e));
  const auto half = static_cast<size_t>(bits / 2);
  for (mpz_srcptr prime : {p.get(), q.get()})
    FUZZ_CHECK(
        mpz_probab_prime_p(prime, 25) != 0 && mpz_sizeinbase(prime, 2) == half && mpz_tstbit(prime, half - 2) == 1,
        "not a prime of " + std::to_string(half) + " bits with two top bits: " + hex(crt) + "\n" + context());
  FUZZ_CHECK(mpz_cmp(p, q) > 0, "p not above q\n" + context());
  mpz_mul(t, p, q);
  FUZZ_CHECK(mpz_cmp(t, vn) == 0 && mpz_sizeinbase(vn, 2) == static_cast<size_t>(bits), "n\n" + context());
  mpz_sub_ui(p1, p, 1);
  mpz_sub_ui(q1, q, 1);
  mpz_mul(phi, p1, q1);
  mpz_mul(t, ve, d);
  mpz_mod(t, t, phi);
  FUZZ_CHECK(mpz_cmp_ui(t.get(), 1) == 0, "e d is not 1 modulo (p - 1)(q - 1)\n" + context());
  mpz_mod(t, d, p1);
  FUZZ_CHECK(mpz_cmp(t, dp) == 0, "dP\n" + context());
  mpz_mod(t, d, q1);
  FUZZ_CHECK(mpz_cmp(t, dq) == 0, "dQ\n" + context());
  mpz_mul(t, q, qinv);
  mpz_mod(t, t, p);
  FUZZ_CHECK(mpz_cmp_ui(t.get(), 1) == 0 && mpz_cmp(qinv, p) < 0, "qInv\n" + context());
#endif
}

void check_blob(fuzz::Input& in) {
  const uint8_t kind_byte = in.byte();
  // Above 1024 bits an input costs up to a second (a plain private blob of 4096 bits), so only
  // size values up to 4096 give such sizes, a sixteenth of random values; larger values give
  // sizes up to 1024. Bit 7 of the kind byte, which no kind has, asks for any size up to 8192
  // bits (up to eight times the cost).
  const bool any_size = (kind_byte & 0x80) != 0;
  const uint8_t kind = any_size ? kind_byte & 0x7F : kind_byte;
  const uint32_t size_value = in.u16();
  const uint32_t bits = any_size ? size_value % 8193 : size_value <= 4096 ? size_value : size_value % 1025;
  const size_t nb = (bits + 7) / 8, pb = (bits + 15) / 16;
  const uint8_t exponent_length = kind == 18 ? in.byte() : 0;
  const size_t size = kind == 16 ? 3 + 5 * pb : kind == 17 ? 3 + 2 * nb : kind == 18 ? 4 + nb + exponent_length : 3;
  Bytes blob = in.bytes(size - 3);
  blob.resize(size - 3);
  blob.insert(blob.begin(), {kind, static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)});
  if (kind == 18) blob[3 + nb] = exponent_length;
  Bytes block = in.bytes(nb);
  block.resize(nb);
  const auto context = [&] { return "blob " + hex(blob) + " block " + hex(block); };

  // The image on each limb path that runs other code than the automatic one below and the paths
  // before it: each must give the same. Every kind's powers run the kernel set of its limbs (the
  // wide path the portable one, the IFMA path the automatic one where the processor has it); a
  // blob of another kind is refused before any is used.
  using bn_internal::limb_path;
  const auto kernels_of = [&](limb_path path) -> const void* { return &bn_internal::kernels_for<bn_ct::limb>(path); };
  std::vector<std::pair<const char*, Bytes>> on_paths;
  std::vector<const void*> run{kernels_of(limb_path::automatic)};
  for (const auto& [path, name] : {std::pair{limb_path::portable, "portable"}, {limb_path::wide, "wide"},
                                   {limb_path::adx, "adx"}, {limb_path::ifma, "ifma"}}) {
    const void* kernels = kernels_of(path);
    if (kind < 16 || kind > 18 || std::find(run.begin(), run.end(), kernels) != run.end()) continue;
    run.push_back(kernels);
    Bytes image = block;
    image.resize(nb + 1);  // an address that is not null even for no bytes
    image.resize(rsa_internal::transform(blob.data(), image.data(), path) == 0 ? 0 : nb);
    on_paths.emplace_back(name, image);
  }

  // The block at the end of a buffer, at an address that is not null even for no bytes.
  Bytes buffer(nb + 1);
  std::copy(block.begin(), block.end(), buffer.begin() + 1);
  uint8_t* data = buffer.data() + 1;
  fuzz::clear_errors();
  const int written = rsa_transform(blob.data(), data);
  FUZZ_CHECK(written == 0 || written == static_cast<int>(nb), "returned " + std::to_string(written) + "\n" + context());
  if (written == 0) FUZZ_CHECK(Bytes(data, data + nb) == block, "a refused block was changed\n" + context());
  for (const auto& [name, image] : on_paths)
    FUZZ_CHECK(written == 0 ? image.empty() : image == Bytes(data, data + nb),
               std::string("the ") + name + " path differs: " + hex(image) + "\n" + context());
#ifdef TZ_HAVE_GMP
  // The image by the definitions in rsa.h and bignum.h; 0 when it is to be refused.
  bool refused = kind < 16 || kind > 18 || (kind == 16 && bits % 2 != 0);
  fuzz::Mpz x, image;
  read_number(x, block.data(), nb);
  const uint8_t* fields = blob.data() + 3;
  if (!refused && kind == 16) {
    fuzz::Mpz p, q, dp, dq, qinv, m1, m2;
    fuzz::Mpz* field[] = {&p, &q, &dp, &dq, &qinv};
    for (size_t i = 0; i < 5; ++i) read_number(*field[i], fields + i * pb, pb);
    // No key has an even prime, q below 3, p not above q, or a zero exponent.
    refused = mpz_even_p(p.get()) || mpz_even_p(q.get()) || mpz_cmp_ui(q.get(), 3) < 0 || mpz_cmp(p, q) <= 0 ||
              mpz_sgn(dp.get()) == 0 || mpz_sgn(dq.get()) == 0;
    if (!refused) {
      fuzz::expected_power(m1, x, dp, p);
      fuzz::expected_power(m2, x, dq, q);
      mpz_add(image, p, m1);
      mpz_sub(image, image, m2);
      mpz_mul(image, image, qinv);
      mpz_tdiv_r(image, image, p);
      mpz_mul(image, image, q);
      mpz_add(image, image, m2);
    }
  } else if (!refused) {
    fuzz::Mpz n, e;
    read_number(n, fields, nb);
    if (kind == 18)
      read_number(e, fields + nb + 1, exponent_length);
    else
      read_number(e, fields + nb, nb);
    // No key has an even modulus, one below 3, or a zero exponent.
    refused = mpz_even_p(n.get()) || mpz_cmp_ui(n.get(), 3) < 0 || mpz_sgn(e.get()) == 0;
    if (!refused) fuzz::expected_power(image, x, e, n);
  }
  if (!refused) refused = (mpz_sizeinbase(image, 2) + 7) / 8 > nb && mpz_sgn(image.get()) != 0;
  if (refused) {
    FUZZ_CHECK(written == 0 && fuzz::only_error() == CRYPTO_ERR_BAD_KEY_BLOB, "not refused\n" + context());
  } else {
    FUZZ_CHECK(written == static_cast<int>(nb), "refused\n" + context());
    fuzz::Mpz got;
    read_number(got, data, nb);
    FUZZ_CHECK(mpz_cmp(got, image) == 0, context() + "\ngot  " + got.hex() + "\nwant " + image.hex());
  }

  // The modulus of a private blob, and its public blob.
  if (kind == 16 || kind == 17) {
    Bytes modulus(nb + 1, 0xA5);
    uint8_t* out = modulus.data() + 1;
    fuzz::clear_errors();
    const int count = rsa_blob_modulus(blob.data(), out);
    fuzz::Mpz want;
    if (kind == 17) {
      read_number(want, fields, nb);
      FUZZ_CHECK(count == static_cast<int>(nb) && Bytes(out, out + nb) == Bytes(fields, fields + nb), context());
    } else {
      fuzz::Mpz p, q;
      read_number(p, fields, pb);
      read_number(q, fields + pb, pb);
      mpz_mul(want, p, q);
      const size_t bytes = mpz_sgn(want.get()) == 0 ? 0 : (mpz_sizeinbase(want, 2) + 7) / 8;
      if (bytes != nb) {
        FUZZ_CHECK(count == 0 && fuzz::only_error() == CRYPTO_ERR_BAD_INPUT, "modulus not refused\n" + context());
        fuzz::clear_errors();
        FUZZ_CHECK(rsa_public_blob(blob.data(), rsa_exponent_65537, nullptr) == nullptr &&
                       fuzz::only_error() == CRYPTO_ERR_BAD_INPUT,
                   "public blob not refused\n" + context());
        return;
      }
      fuzz::Mpz got;
      read_number(got, out, static_cast<size_t>(count));
      FUZZ_CHECK(count == static_cast<int>(bytes) && mpz_cmp(got, want) == 0, "modulus\n" + context());
    }
    uint8_t* pub = rsa_public_blob(blob.data(), rsa_exponent_65537, nullptr);
    FUZZ_CHECK(pub != nullptr && pub[0] == 18 && pub[1] == blob[1] && pub[2] == blob[2] &&
                   Bytes(pub + 3, pub + 3 + count) == Bytes(out, out + count) &&
                   std::memcmp(pub + 3 + count, rsa_exponent_65537, 4) == 0,
               "public blob\n" + context());
    std::free(pub);
  }
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  if (in.byte() % 2 == 0)
    check_generated(in);
  else
    check_blob(in);
  return 0;
}

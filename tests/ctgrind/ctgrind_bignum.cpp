// The number layer's constant-time ways, and one variable-time way that the check must flag.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "crypto/bignum/bignum.h"
#include "crypto/bignum/ct/bn_ct.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/bignum/kernels/bn_kernels.h"
#include "ctgrind.h"

namespace {
bignum* number(ctgrind::bytes_source& source, int bytes) {
  uint8_t b[512];
  source.fill(b, static_cast<size_t>(bytes));
  b[bytes - 1] |= 1;
  return bn_from_bytes(1, b, bytes, nullptr);
}
}  // namespace

// The sliding window of the public-exponent way chooses its steps by the exponent's bits.
TZ_CTGRIND_CASE(leak_sliding_window, true) {
  ctgrind::bytes_source source{3};
  bignum* base = number(source, 64);
  bignum* exponent = number(source, 64);
  bignum* modulus = number(source, 64);
  ctgrind::secret(exponent->words, 4 * static_cast<size_t>(exponent->length));
  bignum* r = bn_mod_exp(base, exponent, modulus, nullptr);
  ctgrind::reveal(r->words, 4 * static_cast<size_t>(r->capacity));
  for (bignum* b : {base, exponent, modulus, r}) bn_free(b);
}

// The constant-time way, the exponent secret (the base and modulus go through the record layer's
// shortcuts first), for both limb widths.
TZ_CTGRIND_CASE(mod_exp_constant_time, false) {
  ctgrind::bytes_source source{4};
  for (int bytes : {8, 60, 128}) {
    bignum* base = number(source, bytes + 8);
    bignum* exponent = number(source, bytes);
    bignum* modulus = number(source, bytes);
    for (auto path : {bn_internal::limb_path::portable, bn_internal::limb_path::automatic}) {
      ctgrind::secret(exponent->words, 4 * static_cast<size_t>(exponent->length));
      bignum* r = bn_internal::mod_exp(base, exponent, modulus, true, path, nullptr);
      ctgrind::reveal(r, 12 + 4 * static_cast<size_t>(r->capacity));
      bn_free(r);
    }
    for (bignum* b : {base, exponent, modulus}) {
      ctgrind::reveal(b->words, 4 * static_cast<size_t>(b->length));
      bn_free(b);
    }
  }
}

#ifdef TZ_BN_HAVE_ADX_KERNELS
// Every routine of the BMI2 and ADX set with all operands secret, the modulus too (an RSA prime is
// one), at sizes around the unrolling of its rows, and a constant-time power on them. (Karatsuba's
// method compares its halves: it serves public products only.) valgrind hides ADX from the
// program, so scripts/ctgrind says through TZ_CTGRIND_ADX whether the real processor has it.
TZ_CTGRIND_CASE(adx_kernels, false) {
  const char* host = std::getenv("TZ_CTGRIND_ADX");
  if (host == nullptr || std::strcmp(host, "1") != 0) {
    std::printf("adx_kernels: skipped, the processor lacks BMI2 and ADX\n");
    return;
  }
  const bn_kernels::set<uint64_t>& ks = bn_kernels::adx_kernels();
  ctgrind::bytes_source source{5};
  for (size_t n : {1, 2, 3, 4, 5, 8, 13, 16, 24, 32, 64}) {
    using mont = bn_ct::modulus<uint64_t>;
    const size_t bits = 64 * n;
    std::vector<uint64_t> a(n), b(n), m(n), e(n), r(2 * n), tmp(bn_kernels::mont_tmp_limbs(n)),
        work(mont::scratch_limbs(n) + mont::power_scratch(n, bits));
    for (auto* v : {&a, &b, &m, &e}) source.fill(reinterpret_cast<uint8_t*>(v->data()), 8 * n);
    m[0] |= 1;
    m[n - 1] |= uint64_t(1) << 63;
    a[n - 1] >>= 1;  // below m
    b[n - 1] >>= 1;
    uint64_t k = bn_limbs::negated_inverse(m[0]);
    for (auto* v : {&a, &b, &m, &e}) ctgrind::secret(v->data(), 8 * n);
    ctgrind::secret(&k, sizeof k);
    ks.mul_basecase(r.data(), a.data(), n, b.data(), n);
    if (n > 1) ks.mul_basecase(r.data(), a.data(), n, b.data(), n / 2);
    ks.sqr_basecase(r.data(), a.data(), n);
    r[n] = ks.addmul_1(r.data(), a.data(), n, b[0]);
    r[n] = ks.submul_1(r.data(), a.data(), n, b[0]);
    r[n] = ks.add_n(r.data(), r.data(), b.data(), n) + ks.sub_n(r.data(), r.data(), a.data(), n);
    ks.mont_mul(r.data(), a.data(), b.data(), m.data(), n, k, true, tmp.data());
    ks.mont_sqr(r.data(), r.data(), m.data(), n, k, true, tmp.data());
    const mont ctx(m.data(), n, work.data(), ks);
    ctx.power(r.data(), a.data(), e.data(), bits, work.data() + mont::scratch_limbs(n));
    ctgrind::reveal(r.data(), 8 * r.size());
  }
}
#endif

// The prime search from a secret start: the sieve, the walk over its survivors and their tests,
// from a one-word start whose first window holds no prime (the gap after the prime 436273009) and
// from starts of key sizes. The strong test's bytes are public here.
namespace {
ctgrind::bytes_source search_bytes{6};
int search_byte() { return search_bytes.next(); }
}  // namespace

TZ_CTGRIND_CASE(prime_search, false) {
  ctgrind::bytes_source source{5};
  const uint8_t gap[4] = {0x1a, 0x00, 0xff, 0x72};
  struct run {
    int bytes;  // 0: the gap
    int test;
  };
  for (const run r : {run{0, 2}, run{0, -12}, run{64, 2}, run{64, -12}, run{128, 2}}) {
    bignum* start = r.bytes == 0 ? bn_from_bytes(1, gap, 4, nullptr) : number(source, r.bytes);
    ctgrind::secret(start->words, 4 * static_cast<size_t>(start->length));
    bignum* p = bn_next_prime(start, nullptr, r.test, 0, search_byte, nullptr);
    ctgrind::expect(p != nullptr, "a prime");
    ctgrind::reveal(p->words, 4 * static_cast<size_t>(p->length));
    if (r.bytes == 0) ctgrind::expect(p->length == 1 && p->words[0] == 0x1a01008b, "the prime after the gap");
    bn_free(p);
    bn_free(start);
  }
}

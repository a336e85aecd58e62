// Inside the bignum family: modular powers on AVX-512 IFMA (bn_x86_ifma.cpp), two at a time.
//
// RSA's private operation in CRT form takes two powers of the same length modulo two different
// secret primes. Here both run in one pass, their products interleaved so that each fills the
// other's waits on the vector units. The moduli served are those of 16 and 32 64-bit limbs
// (1024- and 2048-bit primes, the halves of 2048- and 4096-bit keys); the length is public, the
// value need not be: any odd modulus that fits the limbs is served, and everything runs in
// constant flow.
#ifndef TZ_CRYPTO_BIGNUM_BN_IFMA_H
#define TZ_CRYPTO_BIGNUM_BN_IFMA_H

#include <cstddef>
#include <cstdint>

#include "crypto/bignum/bn_ct.h"

#if defined(TZ_BN_HAVE_WIDE) && defined(__x86_64__)
#define TZ_BN_HAVE_IFMA 1
#endif

namespace bn_ifma {

#ifdef TZ_BN_HAVE_IFMA

// Whether this processor has AVX-512 F and IFMA and the operating system keeps their registers;
// decided once.
bool available();

// Whether the powers serve moduli of n 64-bit limbs.
constexpr bool serves(size_t n) { return n == 16 || n == 32; }

// One of the two powers: out = x^e mod m, fully reduced, for the Montgomery context of the odd m
// (n limbs), x given by its form in that context (below m), and e of n limbs (every bit of them
// counts; the trip counts depend on n only). out may be form.
struct power_job {
  const bn_ct::montgomery<uint64_t>* ctx;
  const uint64_t* form;
  const uint64_t* e;
  uint64_t* out;
};

// Bytes of working storage pair_power needs for moduli of n limbs.
size_t pair_power_bytes(size_t n);

// Both powers, for moduli of the same served length n. Requires available(). work holds
// pair_power_bytes(n) bytes and is left holding secrets for the caller to wipe; the vector and
// mask registers used are cleared before the return.
void pair_power(const power_job& first, const power_job& second, unsigned char* work);

#else

inline bool available() { return false; }
constexpr bool serves(size_t) { return false; }

#endif

}  // namespace bn_ifma

#endif

// Truncated division of bignum records, and the word routines it rests on.
//
// The long division is Knuth's algorithm D (TAOCP vol. 2, 4.3.1): scale divisor and dividend by
// 2^s so that the divisor's top bit is set, take one quotient digit per step from the top of the
// running remainder, multiply and subtract, add back in the rare case the digit was one too
// large, and scale the remainder back at the end. The scaling is done on the records' 32-bit
// words, as callers see it (the divisor is left scaled). The digits are then found on the limb
// layer: 32-bit limbs in place in the dividend's own words, or 64-bit limbs over a packed copy,
// offset by one word when needed so that the packed divisor's top bit is set too.
#include "crypto/bignum/bignum.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/bignum/limbs/bn_arena.h"
#include "crypto/bignum/limbs/bn_limbs.h"
#include "crypto/crypto.h"

namespace {

using bn_internal::copy_into;
using bn_internal::limb_path;
using bn_internal::significant_words;
using bn_internal::working_records;

// Below this many divisor words the packing costs more than the wider limbs win.
constexpr int32_t wide_from_words = 4;

// Shifts the words 0 to n - 1 of w right by s (0 to 31) bits; above word n - 1 count zero.
void shift_right(uint32_t* w, int32_t n, int s) {
  if (s == 0 || n <= 0) return;
  for (int32_t i = 0; i + 1 < n; ++i) w[i] = (w[i] >> s) | (w[i + 1] << (32 - s));
  w[n - 1] >>= s;
}

#ifdef TZ_BN_HAVE_WIDE
// Divides the nu words at u by the n words at v (v's top bit set, top n words of u below v) on
// 64-bit limbs: the remainder into u[0 .. n), the quotient's lowest `quotient_words` words into
// q unless q is null. Returns false when the working copy could not be had.
bool divide_wide(uint32_t* q, int32_t quotient_words, uint32_t* u, int32_t nu, const uint32_t* v, int32_t n,
                 const bn_kernels::set<uint64_t>& ks) {
  // One zero word below both when n is odd puts v's top bit at the top of a limb.
  const size_t pad = static_cast<size_t>(n) % 2;
  const size_t nv = (static_cast<size_t>(n) + pad) / 2;
  const size_t nl = (static_cast<size_t>(nu) + pad + 1) / 2;
  uint64_t *ul, *vl, *ql;
  bn_limbs::carved work([&](bn_limbs::arena& a) {
    ul = a.take<uint64_t>(nl);
    vl = a.take<uint64_t>(nv);
    ql = a.take<uint64_t>(nl);
  });
  if (!work.ok()) return false;
  bn_limbs::pack_at(ul, pad, u, static_cast<size_t>(nu));
  bn_limbs::pack_at(vl, pad, v, static_cast<size_t>(n));
  bn_limbs::divrem(q != nullptr ? ql : nullptr, ul, nl, vl, nv, ks.submul_1);
  if (q != nullptr) bn_limbs::unpack(q, ql, static_cast<size_t>(quotient_words));
  for (size_t k = 0; k < static_cast<size_t>(n); ++k)
    u[k] = static_cast<uint32_t>(ul[(k + pad) / 2] >> (32 * ((k + pad) % 2)));
  return true;
}
#endif

void divide(uint32_t* q, int32_t quotient_words, uint32_t* u, int32_t nu, const uint32_t* v, int32_t n,
            limb_path path) {
#ifdef TZ_BN_HAVE_WIDE
  const bool wide = path != limb_path::portable && (path != limb_path::automatic || n >= wide_from_words);
  if (wide && divide_wide(q, quotient_words, u, nu, v, n, bn_internal::kernels_for<uint64_t>(path))) return;
#else
  (void)path;
  (void)quotient_words;
#endif
  bn_limbs::divrem(q, u, static_cast<size_t>(nu), v, static_cast<size_t>(n));
}

}  // namespace

uint32_t words_div_word(uint32_t* out, const uint32_t* in, int32_t top, uint32_t d) {
  return bn_limbs::word_divisor<uint32_t>(d).divide(out, in, static_cast<size_t>(top + 1));
}

void words_shift_left(uint32_t* w, int32_t top, int s) {
  if (top < 0) {
    w[0] = 0;
    return;
  }
  if (s == 0) {
    w[top + 1] = 0;
    return;
  }
  w[top + 1] = w[top] >> (32 - s);
  for (int32_t i = top; i > 0; --i) w[i] = (w[i] << s) | (w[i - 1] >> (32 - s));
  w[0] <<= s;
}

int bn_internal::div_long(int want_remainder, bignum* x, bignum* y, bignum** q_slot, limb_path path) {
  // A record built by hand may have zero words at the top: a zero top word of y would never scale
  // to a set top bit, and one of x would give the quotient zero words at the top.
  const int32_t n = significant_words(y->words, y->length);
  if (n == 0) {
    crypto_error(CRYPTO_ERR_DIVISION_BY_ZERO);
    return -1;
  }
  const int32_t xl = significant_words(x->words, x->length);
  const int32_t m = xl - n;

  // The quotient has m + 1 words when x >= y B^m, else m; reserve it before anything changes.
  bignum* q = nullptr;
  int32_t quotient_words = 0;
  if (q_slot != nullptr && m >= 0) {
    quotient_words = m + (words_cmp(x->words + m, y->words, n) >= 0 ? 1 : 0);
    if (quotient_words > 0) {
      q = bn_reserve(q_slot, quotient_words);
      if (q == nullptr) return -1;
    }
  }

  // D1: scale.
  y->length = n;
  const int s = bn_limbs::leading_zeros(y->words[n - 1]);  // the top word is not zero
  if (s > 0) {
    words_shift_left(x->words, xl - 1, s);
    words_shift_left(y->words, n - 1, s);
  } else {
    x->words[xl] = 0;
  }

  if (m >= 0) {
    // With a zero top digit the scaled dividend's extra word is zero too, and is left out, so that
    // the digits fill exactly the quotient's words.
    const int32_t nu = q != nullptr && quotient_words == m ? xl : xl + 1;
    divide(q != nullptr ? q->words : nullptr, quotient_words, x->words, nu, y->words, n, path);
    if (q != nullptr) q->length = quotient_words;
  }

  // D8: unscale the remainder.
  if (want_remainder != 0) {
    const int32_t r = m >= 0 ? n : xl + 1;
    shift_right(x->words, r, s);
    x->length = significant_words(x->words, r);
  }
  return 0;
}

bignum* bn_internal::div(const bignum* a, const bignum* b, bignum** q_slot, bignum** r_slot, limb_path path) {
  // Lengths without zero words at the top, which a record built by hand may have.
  const int32_t la = significant_words(a->words, a->length), lb = significant_words(b->words, b->length);
  if (lb == 0) {
    crypto_error(CRYPTO_ERR_DIVISION_BY_ZERO);
    return nullptr;
  }
  if (q_slot == nullptr && r_slot == nullptr) {
    crypto_error(CRYPTO_ERR_BAD_INPUT);
    return nullptr;
  }
  // Either slot may hold a or b: everything needed of them is read before a slot is written.
  const int32_t q_sign = a->sign ^ b->sign;
  const int32_t r_sign = a->sign;
  bignum* q = nullptr;
  bignum* r = nullptr;
  const int c = la != lb ? la - lb : words_cmp(a->words, b->words, la);

  if (c == 0) {
    if (q_slot != nullptr) {
      if ((q = bn_reserve(q_slot, 1)) == nullptr) return nullptr;
      q->words[0] = 1;
      q->length = 1;
      q->sign = q_sign;
    }
    if (r_slot != nullptr && (r = bn_reserve(r_slot, 0)) == nullptr) return nullptr;
  } else if (c < 0) {
    // The remainder is a; it is written first, since the quotient's slot may hold a.
    if (r_slot != nullptr) {
      if ((r = bn_copy_with_sign(r_sign, a, r_slot)) == nullptr) return nullptr;
      bn_internal::normalise(r);
    }
    if (q_slot != nullptr && (q = bn_reserve(q_slot, 0)) == nullptr) return nullptr;
  } else if (lb == 1) {
    const uint32_t d = b->words[0];
    uint32_t rem = 0;
    if (q_slot != nullptr) {
      const uint32_t* source = a->words;
      if ((q = bn_reserve(q_slot, la)) == nullptr) return nullptr;
      rem = words_div_word(q->words, source, la - 1, d);
      q->length = q->words[la - 1] == 0 ? la - 1 : la;
      q->sign = q_sign;
    } else {
      rem = words_mod_word(a->words, la - 1, d);
    }
    if (r_slot != nullptr) {
      if ((r = bn_reserve(r_slot, 1)) == nullptr) return nullptr;
      if (rem != 0) {
        r->words[0] = rem;
        r->length = 1;
        r->sign = r_sign;
      }
    }
  } else {
    // Whole copies; div_long works on the lengths without top zero words.
    working_records<2> w({static_cast<int64_t>(a->length) + 1, static_cast<int64_t>(b->length) + 1});
    if (!w.ok()) {
      crypto_error(CRYPTO_ERR_NO_MEMORY);
      return nullptr;
    }
    bignum* x = w[0];
    bignum* y = w[1];
    copy_into(x, a);
    copy_into(y, b);
    if (div_long(r_slot != nullptr, x, y, q_slot, path) != 0) return nullptr;
    if (q_slot != nullptr) {
      q = *q_slot;
      q->sign = q_sign;
    }
    if (r_slot != nullptr) {
      if ((r = bn_reserve(r_slot, lb)) == nullptr) return nullptr;
      copy_into(r, x);
      r->sign = x->length > 0 ? r_sign : 0;
    }
  }
  return r_slot != nullptr ? r : q;
}

bignum* bn_div(const bignum* a, const bignum* b, bignum** q_slot, bignum** r_slot) {
  return bn_internal::div(a, b, q_slot, r_slot, limb_path::automatic);
}

int bn_div_long(int want_remainder, bignum* x, bignum* y, bignum** q_slot) {
  return bn_internal::div_long(want_remainder, x, y, q_slot, limb_path::automatic);
}

// Text and byte forms of numbers.
//
// Text in a radix that is a power of two is groups of bits, read and written in one pass. Other
// radixes go through the limb layer (bn_limbs.h: 64-bit limbs over a packed copy where the build
// has them) in chunks of digits: writing divides by radix^k, the largest power of the radix that
// fits a limb, and spells each remainder as k digits (the last, most significant chunk without
// its leading zeros); reading multiplies by radix^k once per k digits.
//
// That is quadratic, so long numbers are first cut in two, again and again, at the powers
// P_i = radix^(k 2^i), each the square of the one before, made once per call. Writing a number
// of up to D digits divides it by the P_i of the most digits but at most D / 2 (the recursive
// division of bn_div_recursive.h), then spells the remainder as exactly k 2^i digits, leading
// zeros and all, and the quotient above it; reading D digits reads the low k 2^i and the rest
// separately and joins them as high x P_i + low. Below the split threshold the chunks do the
// whole. The digits are the ones the chunks alone would give.
//
// Sizes. A record may have up to INT32_MAX words, about 2^36 bits, so every size is worked out in
// 64 bits and checked against int32 word counts and size_t before anything is obtained. The text
// buffer and the record for a text are sized from log2 of the radix in 24-bit fixed point,
// rounded down for the digits a number of b bits can have (ceil(b / log2 r)) and up for the bits
// that c digits can make (c x log2 r): never short, exact up to some 15000 bits, and beyond that
// long by at most one part in 2^24. The working storage of a conversion by halves follows the
// cuts, which depend only on the digit counts, so it too is sized before the work starts.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "crypto/bignum/bignum.h"
#include "crypto/bignum/kernels/bn_div_recursive.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/bignum/kernels/bn_karatsuba.h"
#include "crypto/bignum/kernels/bn_kernels.h"
#include "crypto/bignum/limbs/bn_arena.h"
#include "crypto/bignum/limbs/bn_limbs.h"
#include "crypto/crypto.h"

namespace {

using bn_internal::limb_path;
using bn_internal::text_split;

constexpr char kDigits[] = "0123456789ABCDEF";

// floor(2^24 x log2 r) for r = 2 to 16; exact for the powers of two.
constexpr int kLogShift = 24;
constexpr uint32_t kLog2Radix[17] = {
    0,         0,         0x1000000, 0x195c01a, 0x2000000, 0x25269e1, 0x295c01a, 0x2ceaecf, 0x3000000,
    0x32b8034, 0x35269e1, 0x3759d4f, 0x395c01a, 0x3b35004, 0x3ceaecf, 0x3e829fb, 0x4000000,
};

bool is_power_of_two(int radix) { return (radix & (radix - 1)) == 0; }

int bits_of(uint32_t w) { return static_cast<int>(bn_limbs::bit_length(&w, 1)); }

// The bit length of the magnitude, read from at most one word. A length of 2^31 words times 32
// would overflow an int32, hence 64 bits.
uint64_t bit_length_of(const bignum* a) {
  if (a->length <= 0) return 0;
  return 32 * (static_cast<uint64_t>(a->length) - 1) + static_cast<uint64_t>(bits_of(a->words[a->length - 1]));
}

// Room for the digits of any number of `bits` bits: ceil(bits / log2 r), and one for zero.
uint64_t digits_for_bits(uint64_t bits, int radix) {
  if (bits == 0) return 1;
  const uint64_t log2_down = kLog2Radix[radix];
  return ((bits << kLogShift) + log2_down - 1) / log2_down;
}

// Words for the value of `count` digits: ceil(count x log2 r / 32). More than INT32_MAX when the
// count is too large to be sized at all.
uint64_t words_for_digits(uint64_t count, int radix) {
  // Every digit makes at least one bit, so 2^37 digits need more than INT32_MAX words; below
  // that the product stays under 2^63.
  if (count >= uint64_t{1} << 37) return uint64_t{1} << 32;
  const uint64_t log2_up = kLog2Radix[radix] + (is_power_of_two(radix) ? 0 : 1);
  const int shift = kLogShift + 5;
  return (count * log2_up + (uint64_t{1} << shift) - 1) >> shift;
}

// A byte count as a size_t, or false when size_t cannot hold it (32-bit builds).
bool to_size(uint64_t bytes, size_t* size) {
  *size = static_cast<size_t>(bytes);
  return static_cast<uint64_t>(*size) == bytes;
}

std::nullptr_t fail(int code) {
  crypto_error(code);
  return nullptr;
}

// The value of every character as a digit of the radix, -1 for none.
struct digit_table {
  explicit digit_table(int radix) {
    for (int c = 0; c < 256; ++c) value[c] = static_cast<int8_t>(digit_value(c, radix));
  }
  int of(char c) const { return value[static_cast<unsigned char>(c)]; }
  int8_t value[256];
};

// ---- Radixes that are powers of two ----------------------------------------------------------

int log2_of(int radix) { return bits_of(static_cast<uint32_t>(radix)) - 1; }

// Writes the digits of the n words at `words`, least significant first; returns their count, 0
// for zero.
size_t spell_bits(const uint32_t* words, size_t n, int radix, char* out) {
  n = bn_limbs::trimmed_length(words, n);
  if (n == 0) return 0;
  const int b = log2_of(radix);
  const uint64_t count = (bn_limbs::bit_length(words, n) + b - 1) / b;
  for (uint64_t j = 0; j < count; ++j) {
    const size_t w = static_cast<size_t>(j * b / 32);
    const int at = static_cast<int>(j * b % 32);
    uint32_t v = words[w] >> at;
    if (at + b > 32 && w + 1 < n) v |= words[w + 1] << (32 - at);
    out[j] = kDigits[v & static_cast<uint32_t>(radix - 1)];
  }
  return static_cast<size_t>(count);
}

// words[0 .. n) = the `count` digits at `text`, most significant first, which fit.
void read_bits(uint32_t* words, size_t n, const char* text, size_t count, int radix, const digit_table& digits) {
  const int b = log2_of(radix);
  for (size_t i = 0; i < n; ++i) words[i] = 0;
  for (size_t j = 0; j < count; ++j) {
    const auto v = static_cast<uint32_t>(digits.of(text[count - 1 - j]));
    const size_t w = j * static_cast<size_t>(b) / 32;
    const int at = static_cast<int>(j * static_cast<size_t>(b) % 32);
    words[w] |= v << at;
    if (at + b > 32 && w + 1 < n) words[w + 1] |= v >> (32 - at);
  }
}

// ---- Other radixes: chunks of digits on the limb layer ---------------------------------------

// r = a x mul + add over n limbs; returns the limb above. r may be a.
template <typename L>
L mul_add_1(L* r, const L* a, size_t n, L mul, L add) {
  for (size_t i = 0; i < n; ++i) {
    const bn_limbs::dlimb<L> t = static_cast<bn_limbs::dlimb<L>>(a[i]) * mul + add;
    r[i] = static_cast<L>(t);
    add = static_cast<L>(t >> bn_limbs::limb_bits<L>);
  }
  return add;
}

// The largest power of the radix that fits a limb, with what dividing by it needs.
template <typename L>
struct radix_chunk {
  explicit radix_chunk(int r) : radix(r) {
    const auto base = static_cast<L>(r);
    while (power <= static_cast<L>(~L(0)) / base) power = static_cast<L>(power * base), ++digits;
    shift = bn_limbs::leading_zeros(power);
    normalised = static_cast<L>(power << shift);
    inverse = bn_limbs::reciprocal_2by1(normalised);
  }
  int radix;
  L power = 1;  // radix^digits
  size_t digits = 0;
  int shift;  // power << shift has its top bit set
  L normalised;
  L inverse;
};

// x[0 .. n) divided by the chunk's power, in place; returns the remainder. Numerator and divisor
// are shifted together so that the divisor's top bit is set, as the reciprocal wants.
template <typename L>
L div_chunk(L* x, size_t n, const radix_chunk<L>& c) {
  constexpr int bits = bn_limbs::limb_bits<L>;
  L r = 0;
  for (size_t i = n; i-- > 0;) {
    // The bits shifted out of x[i], in two steps so that a shift of 0 shifts by no more than bits - 1.
    const L high = static_cast<L>(r << c.shift) | ((x[i] >> 1) >> (bits - 1 - c.shift));
    L rest;
    x[i] = bn_limbs::div_2by1(high, static_cast<L>(x[i] << c.shift), c.normalised, c.inverse, rest);
    r = rest >> c.shift;
  }
  return r;
}

// Spells x[0 .. n) (which it divides down to zero), least significant digit first, as at least
// `width` digits; zero with a width of 0 spells nothing. Returns the count. The radix is a
// constant here, so that taking the digits apart multiplies rather than divides.
template <unsigned R, typename L>
size_t spell_chunks_in(L* x, size_t n, const radix_chunk<L>& c, size_t width, char* out) {
  size_t count = 0;
  n = bn_limbs::trimmed_length(x, n);
  while (n > 0) {
    L rest = div_chunk(x, n, c);
    n = bn_limbs::trimmed_length(x, n);
    if (n > 0) {
      for (size_t i = 0; i < c.digits; ++i) out[count++] = kDigits[rest % R], rest /= R;
    } else {
      for (; rest != 0; rest /= R) out[count++] = kDigits[rest % R];
    }
  }
  for (; count < width; ++count) out[count] = '0';
  return count;
}

// The same with the radix chosen at run time: the constant R tried from 3 up.
template <unsigned R = 3, typename L>
size_t spell_chunks(L* x, size_t n, const radix_chunk<L>& c, size_t width, char* out) {
  if constexpr (R < 15) {
    if (c.radix != static_cast<int>(R)) return spell_chunks<R + 1>(x, n, c, width, out);
  }
  return spell_chunks_in<R>(x, n, c, width, out);
}

// x = the value of the `count` digits at `text`, most significant first; returns its limbs
// without zero limbs at the top.
template <typename L>
size_t read_chunks(L* x, const char* text, size_t count, const radix_chunk<L>& c, const digit_table& digits) {
  const auto r = static_cast<L>(c.radix);
  size_t n = 0;
  // The first chunk takes what the others leave over.
  size_t take = count % c.digits == 0 ? c.digits : count % c.digits;
  for (size_t at = 0; at < count; at += take, take = c.digits) {
    L value = 0, scale = 1;
    for (size_t i = at; i < at + take; ++i) {
      value = static_cast<L>(value * r + static_cast<L>(digits.of(text[i])));
      scale = static_cast<L>(scale * r);
    }
    const L carry = mul_add_1(x, x, n, scale, value);
    if (carry != 0) x[n++] = carry;
  }
  return n;
}

// ---- Cutting at powers of the radix ----------------------------------------------------------

// Where one conversion cuts: the chunk, the thresholds, and how many powers P_i it has.
template <typename L>
struct cuts {
  cuts(int radix, const text_split& split, uint64_t top_digits, size_t default_split, const bn_kernels::set<L>& k)
      : kernels(k),
        chunk(radix),
        split_limbs(split.split_limbs != 0 ? split.split_limbs : default_split),
        division_limbs(split.division_limbs != 0 ? split.division_limbs : bn_internal::division_from) {
    // Cutting needs a number of at least two limbs.
    if (split_limbs < 2) split_limbs = 2;
    if (limbs(top_digits) >= split_limbs)
      while (2 * power_digits(powers) <= top_digits) ++powers;
  }

  uint64_t limbs(uint64_t digits) const {
    return (words_for_digits(digits, chunk.radix) * 4 + sizeof(L) - 1) / sizeof(L);
  }
  uint64_t power_digits(int i) const { return uint64_t{chunk.digits} << i; }

  // The power a number of up to `digits` digits is cut at: the one of the most digits but at
  // most half as many; -1 when the chunks do the whole.
  int at(uint64_t digits) const {
    if (limbs(digits) < split_limbs) return -1;
    int i = -1;
    while (i + 1 < powers && 2 * power_digits(i + 1) <= digits) ++i;
    return i;
  }

  // Room for the value of up to `digits` digits where a cut leaves it: writing, the quotient (of
  // at most limbs(digits) + 1 limbs); reading, the product high x P_i + low, of at most
  // limbs(digits - low) + limbs(low + 1) limbs, which is at most two more than limbs(digits) as
  // each count rounds up by less than one.
  uint64_t room(uint64_t digits) const { return limbs(digits) + 2; }

  // Working storage for a number of up to `digits` digits: what a cut keeps while its parts are
  // done (writing, the quotient; reading, both parts), then the most of what the division or the
  // product at the cut needs and of what either part needs in turn.
  uint64_t scratch(uint64_t digits, bool reading) const {
    const int i = at(digits);
    if (i < 0) return 0;
    const uint64_t low = power_digits(i);
    const auto power = static_cast<size_t>(limbs(low + 1));
    uint64_t deeper = reading ? bn_kernels::mul_scratch<L>(power) : bn_kernels::div_scratch<L>(power);
    deeper = std::max(deeper, scratch(low, reading));
    if (digits - low != low) deeper = std::max(deeper, scratch(digits - low, reading));
    return (reading ? room(digits - low) + room(low) : room(digits)) + deeper;
  }

  // Limbs of the powers' storage: P_0 one limb, each later one the square of the one before.
  uint64_t power_room(int i) const { return i == 0 ? 1 : 2 * limbs(power_digits(i - 1) + 1); }
  uint64_t powers_room() const {
    uint64_t total = 0;
    for (int i = 0; i < powers; ++i) total += power_room(i);
    return total;
  }
  // Working storage for the squarings.
  uint64_t squaring_scratch() const {
    return powers > 1 ? bn_kernels::karatsuba_scratch<L>(static_cast<size_t>(limbs(power_digits(powers - 2) + 1))) : 0;
  }

  const bn_kernels::set<L>& kernels;  // for the products, the squarings' and the divisions'
  radix_chunk<L> chunk;
  size_t split_limbs;
  size_t division_limbs;
  int powers = 0;
};

// The powers P_0 to P_(count - 1), from `at` (room for cuts::powers_room()); tmp has
// cuts::squaring_scratch() limbs. The powers of an even radix end in zero limbs (10^d in d zero
// bits), which are not kept: P_i is limbs[i][0 .. length[i]) shifted up by zeros[i] limbs, so
// that the divisions and products at the cuts work on the rest alone. With `normalise` the rest
// is shifted up by shift[i] bits, until its top bit is set, as the division wants.
template <typename L>
struct power_table {
  power_table(const cuts<L>& c, L* at, bool normalise, L* tmp) {
    for (int i = 0; i < c.powers; ++i) {
      L* p = at;
      at += c.power_room(i);
      size_t n = 1;
      if (i == 0) {
        p[0] = c.chunk.power;
        zeros[0] = 0;
      } else {
        bn_kernels::karatsuba(p, limbs[i - 1], limbs[i - 1], length[i - 1], true, tmp, c.kernels);
        n = bn_limbs::trimmed_length(p, 2 * length[i - 1]);
        zeros[i] = 2 * zeros[i - 1];
      }
      for (; p[0] == 0; ++p, --n) ++zeros[i];
      limbs[i] = p;
      length[i] = n;
    }
    for (int i = 0; i < c.powers; ++i) {
      shift[i] = normalise ? bn_limbs::leading_zeros(limbs[i][length[i] - 1]) : 0;
      if (shift[i] != 0) bn_limbs::lshift(limbs[i], limbs[i], length[i], shift[i]);
    }
  }
  static constexpr int most = 64;
  L* limbs[most];
  size_t length[most];
  size_t zeros[most];
  int shift[most];
};

// Writing: a number of up to `digits` digits in x[0 .. n), with room for n + 1 limbs, which it
// destroys, spelt least significant digit first as at least `width` digits. `free` is the working
// storage from here on, cuts::scratch(digits, false) limbs.
template <typename L>
class text_writer {
 public:
  text_writer(const cuts<L>& c, const power_table<L>& p) : cuts_(c), powers_(p) {}

  size_t spell(L* x, size_t n, uint64_t digits, size_t width, char* out, L* free) const {
    n = bn_limbs::trimmed_length(x, n);
    const int i = cuts_.at(digits);
    if (i < 0) return spell_chunks(x, n, cuts_.chunk, width, out);
    const uint64_t low = cuts_.power_digits(i);
    const size_t np = powers_.length[i], z = powers_.zeros[i];
    // Below P_i the quotient is zero: all of it is the low part.
    if (n < z + np) return spell(x, n, low, width, out, free);
    // The quotient of x by P_i is that of x's limbs from z up by the rest of P_i, and the
    // remainder is that remainder followed by x's low z limbs, in place.
    L* u = x + z;
    const size_t nu = n - z;
    const int s = powers_.shift[i];
    u[nu] = s != 0 ? bn_limbs::lshift(u, u, nu, s) : 0;
    L* q = free;
    const size_t nq = nu + 1 - np;
    L* deeper = q + nq + 1;
    bn_kernels::divrem_recursive(q, u, nu + 1, powers_.limbs[i], np, deeper, cuts_.division_limbs, cuts_.kernels);
    if (s != 0) bn_limbs::rshift(u, u, np, s);
    if (bn_limbs::trimmed_length(q, nq) == 0) return spell(x, z + np, low, width, out, free);
    const size_t written = spell(x, z + np, low, static_cast<size_t>(low), out, deeper);
    const size_t rest = width > written ? width - written : 0;
    return written + spell(q, nq, digits - low, rest, out + written, deeper);
  }

 private:
  const cuts<L>& cuts_;
  const power_table<L>& powers_;
};

// Reading: out = the value of the `count` digits at `text`; returns its limbs without zero limbs
// at the top. out has cuts::room(count) limbs, and `free` is cuts::scratch(count, true) limbs.
template <typename L>
class text_reader {
 public:
  text_reader(const cuts<L>& c, const power_table<L>& p, const digit_table& d) : cuts_(c), powers_(p), digits_(d) {}

  size_t read(L* out, const char* text, uint64_t count, L* free) const {
    const int i = cuts_.at(count);
    if (i < 0) return read_chunks(out, text, static_cast<size_t>(count), cuts_.chunk, digits_);
    const uint64_t low = cuts_.power_digits(i);
    L* high = free;
    L* rest = high + cuts_.room(count - low);
    L* deeper = rest + cuts_.room(low);
    const size_t nh = read(high, text, count - low, deeper);
    const size_t nl = read(rest, text + (count - low), low, deeper);
    if (nh == 0) {
      std::memcpy(out, rest, nl * sizeof(L));
      return nl;
    }
    // high x P_i is high times the rest of P_i, shifted up by its zero limbs.
    const L* p = powers_.limbs[i];
    const size_t np = powers_.length[i], z = powers_.zeros[i];
    for (size_t k = 0; k < z; ++k) out[k] = 0;
    if (nh >= np)
      bn_kernels::mul(out + z, high, nh, p, np, deeper, cuts_.kernels);
    else
      bn_kernels::mul(out + z, p, np, high, nh, deeper, cuts_.kernels);
    const size_t n = z + nh + np;
    bn_limbs::add_1(out + nl, out + nl, n - nl, bn_limbs::add_n(out, out, rest, nl));
    return bn_limbs::trimmed_length(out, n);
  }

 private:
  const cuts<L>& cuts_;
  const power_table<L>& powers_;
  const digit_table& digits_;
};

// Writes the digits of words[0 .. n), least significant first, into `out`; returns their count, 0
// for zero, or false when the working storage could not be had.
template <typename L>
bool spell_number(const uint32_t* words, size_t n, int radix, const text_split& split, const bn_kernels::set<L>& ks,
                  char* out, size_t* count) {
  const uint64_t bits = n == 0 ? 0 : 32 * (static_cast<uint64_t>(n) - 1) + static_cast<uint64_t>(bits_of(words[n - 1]));
  const uint64_t digits = digits_for_bits(bits, radix);
  const cuts<L> c(radix, split, digits, bn_internal::text_write_from, ks);
  const uint64_t nx = bn_limbs::limbs_for<L>(n) + 1;
  const uint64_t working = std::max(c.squaring_scratch(), c.scratch(digits, false));
  L *x, *power_room, *free;
  bn_limbs::carved block([&](bn_limbs::arena& a) {
    x = a.take<L>(nx);
    power_room = a.take<L>(c.powers_room());
    free = a.take<L>(working);
  });
  if (!block.ok()) return false;
  bn_limbs::pack(x, words, n);
  const power_table<L> powers(c, power_room, true, free);
  *count = text_writer<L>(c, powers).spell(x, nx - 1, digits, 0, out, free);
  return true;
}

// words[0 .. n) = the value of the `count` digits at `text` (which fits), or false when the working
// storage could not be had.
template <typename L>
bool read_number(uint32_t* words, size_t n, const char* text, size_t count, int radix, const text_split& split,
                 const bn_kernels::set<L>& ks, const digit_table& digits) {
  const cuts<L> c(radix, split, count, bn_internal::text_read_from, ks);
  const uint64_t out_room = c.room(count);
  const uint64_t working = std::max(c.squaring_scratch(), c.scratch(count, true));
  L *out, *power_room, *free;
  bn_limbs::carved block([&](bn_limbs::arena& a) {
    out = a.take<L>(out_room);
    power_room = a.take<L>(c.powers_room());
    free = a.take<L>(working);
  });
  if (!block.ok()) return false;
  const power_table<L> powers(c, power_room, false, free);
  const size_t got = text_reader<L>(c, powers, digits).read(out, text, count, free);
  const size_t got_words = std::min(n, got * (sizeof(L) / 4));
  bn_limbs::unpack(words, out, got_words);
  for (size_t i = got_words; i < n; ++i) words[i] = 0;
  return true;
}

}  // namespace

char* bn_internal::to_text(const bignum* a, int radix, char* buffer, limb_path path, const text_split& split) {
  if (radix < 2 || radix > 16) return fail(CRYPTO_ERR_RANGE);
  const auto length = static_cast<size_t>(a->length > 0 ? a->length : 0);

  char* owned = nullptr;
  if (buffer == nullptr) {
    // The digits, a minus sign and the NUL.
    size_t size;
    if (!to_size(digits_for_bits(bit_length_of(a), radix) + 2, &size) ||
        (owned = static_cast<char*>(std::malloc(size))) == nullptr) {
      return fail(CRYPTO_ERR_NO_MEMORY);
    }
    buffer = owned;
  }

  size_t n = 0;
  if (is_power_of_two(radix)) {
    n = spell_bits(a->words, length, radix, buffer);
  } else {
    const size_t words = bn_limbs::trimmed_length(a->words, length);
    bool ok;
#ifdef TZ_BN_HAVE_WIDE
    if (path != limb_path::portable)
      ok = spell_number<uint64_t>(a->words, words, radix, split, bn_internal::kernels_for<uint64_t>(path), buffer, &n);
    else
#else
    (void)path;
#endif
      ok = spell_number<uint32_t>(a->words, words, radix, split, bn_internal::kernels_for<uint32_t>(path), buffer, &n);
    if (!ok) {
      std::free(owned);
      return fail(CRYPTO_ERR_NO_MEMORY);
    }
  }

  // Zero, and a record whose words are all zero, spell one "0".
  if (n == 0) buffer[n++] = '0';
  if (a->sign == 1) buffer[n++] = '-';
  buffer[n] = '\0';
  std::reverse(buffer, buffer + n);
  return buffer;
}

bignum* bn_internal::from_text(const char* text, int radix, bignum** slot, limb_path path, const text_split& split) {
  if (text == nullptr || *text == '\0' || radix < 2 || radix > 16) return fail(CRYPTO_ERR_BAD_INPUT);
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  const char* digits = p;
  while (*p == '0') ++p;
  if (*p == '\0') {
    if (p == digits) return fail(CRYPTO_ERR_BAD_INPUT);  // "-" alone
    return bn_reserve(slot, 0);
  }

  const size_t count = std::strlen(p);
  const uint64_t words = words_for_digits(count, radix);
  if (words > INT32_MAX) return fail(CRYPTO_ERR_NO_MEMORY);
  bignum* r = bn_reserve(slot, static_cast<int32_t>(words));
  if (r == nullptr) return nullptr;

  const digit_table table(radix);
  for (size_t i = 0; i < count; ++i) {
    if (table.of(p[i]) < 0) {
      if (slot == nullptr) bn_free(r);
      return fail(CRYPTO_ERR_BAD_INPUT);
    }
  }

  const auto n = static_cast<size_t>(words);
  bool ok = true;
  if (is_power_of_two(radix)) {
    read_bits(r->words, n, p, count, radix, table);
  } else {
#ifdef TZ_BN_HAVE_WIDE
    if (path != limb_path::portable)
      ok = read_number<uint64_t>(r->words, n, p, count, radix, split, bn_internal::kernels_for<uint64_t>(path), table);
    else
#else
    (void)path;
#endif
      ok = read_number<uint32_t>(r->words, n, p, count, radix, split, bn_internal::kernels_for<uint32_t>(path), table);
  }
  if (!ok) {
    if (slot == nullptr) bn_free(r);
    return fail(CRYPTO_ERR_NO_MEMORY);
  }
  r->length = static_cast<int32_t>(bn_limbs::trimmed_length(r->words, n));
  r->sign = negative ? 1 : 0;
  return r;
}

char* bn_to_text(const bignum* a, int radix, char* buffer) {
  return bn_internal::to_text(a, radix, buffer, limb_path::automatic, text_split{});
}

bignum* bn_from_text(const char* text, int radix, bignum** slot) {
  return bn_internal::from_text(text, radix, slot, limb_path::automatic, text_split{});
}

int digit_value(int c, int radix) {
  int value;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else {
    return -1;
  }
  return value < radix ? value : -1;
}

int32_t words_mul_add(uint32_t* out, const uint32_t* in, int32_t top, uint32_t mul, uint32_t add) {
  // Below -1 there is no word to read, and the carry belongs in word 0.
  if (top < -1) top = -1;
  const uint32_t carry = mul_add_1(out, in, static_cast<size_t>(top + 1), mul, add);
  if (carry == 0) return top;
  out[top + 1] = carry;
  return top + 1;
}

bignum* bn_from_bytes(int mode, const uint8_t* data, int32_t length, bignum** slot) {
  if (length < 0) return fail(CRYPTO_ERR_BAD_INPUT);
  const bool twos_negative = mode == 0 && length > 0 && data[0] >= 0x80;
  const int32_t words = static_cast<int32_t>((static_cast<int64_t>(length) + 3) / 4);
  bignum* r = bn_reserve(slot, words);
  if (r == nullptr) return nullptr;

  // Word i holds the bytes from end - 4 to end; a negative value's partial top word is filled
  // with ones above its bytes, then everything is inverted and one added.
  uint32_t carry = 1;
  int32_t end = length;
  for (int32_t i = 0; i < words; ++i) {
    const int32_t start = end > 4 ? end - 4 : 0;
    uint32_t w = 0;
    for (int32_t j = start; j < end; ++j) w = w << 8 | data[j];
    if (twos_negative) {
      if (end - start < 4) w |= UINT32_MAX << (8 * (end - start));
      w = ~w + carry;
      carry = carry != 0 && w == 0;
    }
    r->words[i] = w;
    end = start;
  }

  int32_t top = words - 1;
  while (top >= 0 && r->words[top] == 0) --top;
  r->length = top + 1;
  r->sign = (r->length > 0 && (twos_negative || mode < 0)) ? 1 : 0;
  return r;
}

int32_t bn_to_bytes(const bignum* a, uint8_t* buffer, int32_t length, int mode) {
  const int32_t words = a->length > 0 ? a->length : 0;
  const uint64_t sign_bit = mode == 0 ? 1 : 0;
  // A count too large whatever the top word holds is refused without reading it.
  uint64_t bits = words > 0 ? 32 * (static_cast<uint64_t>(words) - 1) : 0;
  if ((bits + sign_bit + 7) / 8 <= INT32_MAX) bits = bit_length_of(a);
  const uint64_t count = (bits + sign_bit + 7) / 8;
  if (count > INT32_MAX) {
    crypto_error(CRYPTO_ERR_BAD_INPUT);
    return -1;
  }
  const int32_t n = static_cast<int32_t>(count);
  // V = a, or -a for a negative mode; -0 is not negative.
  const bool negative = mode >= 0 ? a->sign == 1 : (a->sign != 1 && words > 0);

  // The number goes to buffer[start] to buffer[written - 1], after any fill bytes.
  const int32_t written = n < length ? length : n;
  const int32_t start = written - n;
  if (start > 0) std::memset(buffer, negative ? 0xFF : 0x00, static_cast<size_t>(start));

  // Two's complement: each word inverted, one added at the bottom, words beyond the length 0.
  uint32_t carry = 1;
  int32_t end = written;
  for (int32_t i = 0; end > start; ++i) {
    uint32_t w = i < words ? a->words[i] : 0;
    if (negative) {
      w = ~w + carry;
      carry = carry != 0 && w == 0;
    }
    for (int b = 0; b < 4 && end > start; ++b, w >>= 8) buffer[--end] = static_cast<uint8_t>(w);
  }
  return written;
}

// Text and byte forms of numbers.
//
// Text moves in chunks of digits rather than one digit at a time. Writing divides the working
// copy by radix^k, the largest power of the radix that fits a word, and spells each remainder as
// k digits (the last, most significant chunk without its leading zeros); reading multiplies by
// radix^k once per k digits. The digits are the ones a division or a multiplication per digit
// would give, with about k times fewer passes over the words.
//
// Sizes. A record may have up to INT32_MAX words, about 2^36 bits, so every size is worked out in
// 64 bits and checked against int32 word counts and size_t before anything is obtained. The text
// buffer and the record for a text are sized from log2 of the radix in 24-bit fixed point,
// rounded down for the digits a number of b bits can have (ceil(b / log2 r)) and up for the bits
// that c digits can make (c x log2 r): never short, exact up to some 15000 bits, and beyond that
// long by at most one part in 2^24.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "crypto/bignum/bignum.h"
#include "crypto/crypto.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// floor(2^24 x log2 r) for r = 2 to 16; exact for the powers of two.
constexpr int kLogShift = 24;
constexpr uint32_t kLog2Radix[17] = {
    0,         0,         0x1000000, 0x195c01a, 0x2000000, 0x25269e1, 0x295c01a, 0x2ceaecf, 0x3000000,
    0x32b8034, 0x35269e1, 0x3759d4f, 0x395c01a, 0x3b35004, 0x3ceaecf, 0x3e829fb, 0x4000000,
};

bool is_power_of_two(int radix) { return (radix & (radix - 1)) == 0; }

// Working copies up to this many words live on the stack.
constexpr int32_t kStackWords = 256;

// The largest power of the radix that fits a word, and its exponent.
struct Chunk {
  uint32_t power;
  int digits;
};

Chunk chunk_for(int radix) {
  const uint32_t r = static_cast<uint32_t>(radix);
  Chunk c{r, 1};
  while (c.power <= UINT32_MAX / r) c.power *= r, ++c.digits;
  return c;
}

// The bit length of the magnitude, read from at most one word. A length of 2^31 words times 32
// would overflow an int32, hence 64 bits.
uint64_t bit_length_of(const bignum* a) {
  if (a->length <= 0) return 0;
  uint64_t bits = 32 * (static_cast<uint64_t>(a->length) - 1);
  for (uint32_t top = a->words[a->length - 1]; top != 0; top >>= 1) ++bits;
  return bits;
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

// Writes the digits of the magnitude in words 0 to `top` into `out`, least significant first,
// dividing into `work` (room for top + 1 words); `words` is only read. Returns the digit count.
size_t spell_digits(const uint32_t* words, int32_t top, int radix, uint32_t* work, char* out) {
  const Chunk chunk = chunk_for(radix);
  const uint32_t r = static_cast<uint32_t>(radix);
  size_t n = 0;
  const uint32_t* from = words;
  while (top >= 0) {
    uint32_t rest = words_div_word(work, from, top, chunk.power);
    from = work;
    while (top >= 0 && work[top] == 0) --top;
    if (top >= 0) {
      for (int i = 0; i < chunk.digits; ++i) out[n++] = kDigits[rest % r], rest /= r;
    } else {
      for (; rest != 0; rest /= r) out[n++] = kDigits[rest % r];
    }
  }
  // Zero, and a record whose words are all zero, spell one "0".
  if (n == 0) out[n++] = '0';
  return n;
}

std::nullptr_t fail(int code) {
  crypto_error(code);
  return nullptr;
}

}  // namespace

char* bn_to_text(const bignum* a, int radix, char* buffer) {
  if (radix < 2 || radix > 16) return fail(CRYPTO_ERR_RANGE);
  const int32_t length = a->length > 0 ? a->length : 0;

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

  uint32_t local[kStackWords];
  uint32_t* work = local;
  size_t work_bytes;
  const bool sized = to_size(static_cast<uint64_t>(length) * 4, &work_bytes);
  if (length > kStackWords &&
      (!sized || (work = static_cast<uint32_t*>(std::malloc(work_bytes))) == nullptr)) {
    std::free(owned);
    return fail(CRYPTO_ERR_NO_MEMORY);
  }

  size_t n = spell_digits(a->words, length - 1, radix, work, buffer);
  crypto_wipe(work, work_bytes);
  if (work != local) std::free(work);

  if (a->sign == 1) buffer[n++] = '-';
  buffer[n] = '\0';
  std::reverse(buffer, buffer + n);
  return buffer;
}

bignum* bn_from_text(const char* text, int radix, bignum** slot) {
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

  const uint64_t words = words_for_digits(std::strlen(p), radix);
  if (words > INT32_MAX) return fail(CRYPTO_ERR_NO_MEMORY);
  bignum* r = bn_reserve(slot, static_cast<int32_t>(words));
  if (r == nullptr) return nullptr;

  const Chunk chunk = chunk_for(radix);
  int32_t top = -1;
  while (*p != '\0') {
    uint32_t value = 0;
    uint32_t scale = 1;
    for (int i = 0; i < chunk.digits && *p != '\0'; ++i, ++p) {
      const int digit = digit_value(*p, radix);
      if (digit < 0) {
        // The partial value may be part of a secret.
        crypto_wipe(r->words, static_cast<size_t>(top + 1) * 4);
        if (slot == nullptr) bn_free(r);
        return fail(CRYPTO_ERR_BAD_INPUT);
      }
      value = value * static_cast<uint32_t>(radix) + static_cast<uint32_t>(digit);
      scale *= static_cast<uint32_t>(radix);
    }
    top = words_mul_add(r->words, r->words, top, scale, value);
  }
  r->length = top + 1;
  r->sign = negative ? 1 : 0;
  return r;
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
  uint64_t carry = add;
  for (int32_t i = 0; i <= top; ++i) {
    const uint64_t t = uint64_t{in[i]} * mul + carry;  // at most 2^64 - 2^32
    out[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  if (carry == 0) return top;
  out[top + 1] = static_cast<uint32_t>(carry);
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

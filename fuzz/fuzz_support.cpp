/*
 * Backs the fuzz targets with input reading, failure reports and expected results. The library
 * reports a failure through crypto_error, which appends its code to one shared list; a target
 * clears that list before a call and inspects it afterwards. With GMP, records are converted to
 * Mpz so that results can be compared with independently computed values.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "crypto/crypto.h"
#include "support/hex.h"

namespace fuzz {
namespace {
std::vector<int> received;
}  // namespace

Bytes Input::bytes(size_t count) {
  // Clamping keeps at_ from passing size_, so left() cannot wrap around.
  if (count > left()) count = left();
  Bytes out(data_ + at_, data_ + at_ + count);
  at_ += count;
  return out;
}

void fail(const char* file, int line, const char* condition, const std::string& details) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n%s\n", file, line, condition, details.c_str());
  std::abort();
}

std::string hex(const uint8_t* p, size_t n) { return support::hex(p, n); }

std::string show(const bignum* a) {
  if (a == nullptr) return "(null)";
  std::string s;
  if (!normalised(a))
    s = "[capacity " + std::to_string(a->capacity) + " sign " + std::to_string(a->sign) + " length " +
        std::to_string(a->length) + "] ";
  if (a->sign == 1) s += "-";
  if (a->length <= 0) return s + "0";
  char word[9];
  for (int32_t i = a->length - 1; i >= 0; --i) {
    // Only the top word goes unpadded: words {0xab, 1} print as 1000000ab.
    std::snprintf(word, sizeof word, i == a->length - 1 ? "%x" : "%08x", a->words[i]);
    s += word;
  }
  return s;
}

bool normalised(const bignum* a) {
  return a != nullptr && a->length >= 0 && a->length <= a->capacity && (a->sign == 0 || a->sign == 1) &&
         (a->length == 0 ? a->sign == 0 : a->words[a->length - 1] != 0);
}

void clear_errors() { received.clear(); }
const std::vector<int>& errors() { return received; }
// Two or more codes also give 0, so a failure reported twice doesn't pass for a single one.
int only_error() { return received.size() == 1 ? received[0] : 0; }

bignum* record_of_words(const std::vector<uint32_t>& words, int sign, int32_t room) {
  auto length = static_cast<int32_t>(words.size());
  bignum* r = bn_reserve(nullptr, length > room ? length : room);
  if (r == nullptr) fail(__FILE__, __LINE__, "bn_reserve", "no memory for an operand");
  for (int32_t i = 0; i < length; ++i) r->words[i] = words[static_cast<size_t>(i)];
  while (length > 0 && r->words[length - 1] == 0) --length;
  r->length = length;
  // Zero words at the top were dropped above; if none remain the sign is dropped too, since a
  // normalised zero is non-negative.
  r->sign = length > 0 ? sign : 0;
  return r;
}

#ifdef TZ_HAVE_GMP
Mpz::Mpz(const bignum* a) {
  mpz_init(v_);
  // Order -1 takes the least significant word first; the import yields a non-negative number, so
  // the sign is applied separately.
  mpz_import(v_, static_cast<size_t>(a->length), -1, sizeof(uint32_t), 0, 0, a->words);
  if (a->sign == 1) mpz_neg(v_, v_);
}

std::string Mpz::text(int base) const {
  char* digits = mpz_get_str(nullptr, base, v_);
  std::string s(digits);
  // GMP allocated the digits, so its current free function must release them, given the size with
  // the terminating zero.
  void (*release)(void*, size_t);
  mp_get_memory_functions(nullptr, nullptr, &release);
  release(digits, s.size() + 1);
  return s;
}

bool equals(const bignum* got, mpz_srcptr want) {
  // Checked first because the conversion below reads through the pointer and trusts length.
  if (!normalised(got)) return false;
  Mpz value(got);
  return mpz_cmp(value, want) == 0;
}

std::string got_want(const bignum* got, mpz_srcptr want) {
  Mpz w;
  mpz_set(w, want);
  return "got  " + show(got) + "\nwant " + w.hex();
}

void expected_power(mpz_ptr out, mpz_srcptr base, mpz_srcptr exponent, mpz_srcptr modulus) {
  // Tested before the zero exponent, so 0^0 gives 0. A negative base stays unreduced here: -5 to
  // the power 1 modulo 3 gives -5.
  if (mpz_sgn(base) == 0 || mpz_cmp_ui(base, 1) == 0 || mpz_cmp_ui(exponent, 1) == 0) {
    if (modulus != nullptr && mpz_cmp(base, modulus) >= 0)
      mpz_tdiv_r(out, base, modulus);
    else
      mpz_set(out, base);
    return;
  }
  if (mpz_sgn(exponent) == 0) {
    mpz_set_ui(out, 1);
    return;
  }
  Mpz magnitude;
  mpz_abs(magnitude, base);
  if (modulus != nullptr) {
    Mpz m;
    mpz_abs(m, modulus);
    mpz_powm(out, magnitude, exponent, m);
  } else {
    // The exponent must fit an unsigned long here, as mpz_get_ui keeps only the low bits.
    mpz_pow_ui(out, magnitude, mpz_get_ui(exponent));
  }
  // The sign goes on after the reduction: (-2)^3 modulo 5 is 8 mod 5 = 3, then -3.
  if (mpz_sgn(base) < 0 && mpz_odd_p(exponent)) mpz_neg(out, out);
}
#endif

}  // namespace fuzz

// Every failure the library reports is recorded, so that a target can check the code.
void crypto_error(int code) { fuzz::received.push_back(code); }

// What the fuzz targets share: a reader over the input, the failure report, the codes the error
// hook received, an owning record holder, and with GMP the numbers of records and the power that
// bignum.h defines.
#ifndef TZ_FUZZ_FUZZ_SUPPORT_H
#define TZ_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/bignum/bignum.h"

#ifdef TZ_HAVE_GMP
#include <gmp.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// Reads the input front to back; past its end every read gives zeros.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t u16() { return uint32_t{byte()} << 8 | byte(); }
  uint32_t u32() { return u16() << 16 | u16(); }
  // The next `count` bytes, fewer when the input ends first.
  Bytes bytes(size_t count);
  Bytes rest() { return bytes(left()); }
  size_t left() const { return size_ - at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Prints the failed condition and the details, then aborts, so that libFuzzer keeps the input.
[[noreturn]] void fail(const char* file, int line, const char* condition, const std::string& details);

#define FUZZ_CHECK(condition, details)                                         \
  do {                                                                         \
    if (!(condition)) ::fuzz::fail(__FILE__, __LINE__, #condition, (details)); \
  } while (0)

std::string hex(const uint8_t* p, size_t n);
inline std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }

// Signed hex straight from the record's words; a record that is not normalised shows its header.
std::string show(const bignum* a);

// Length within 0 to capacity, sign 0 or 1, a nonzero top word, zero non-negative.
bool normalised(const bignum* a);

// The codes crypto_error received since the last clear_errors, in order.
void clear_errors();
const std::vector<int>& errors();
// The only code received since the last clear, or 0 when there was not exactly one.
int only_error();

// Owns one record (or none); slot() lends its address as a result slot.
class Bn {
 public:
  Bn() = default;
  explicit Bn(bignum* p) : p_(p) {}
  ~Bn() { bn_free(p_); }
  Bn(const Bn&) = delete;
  Bn& operator=(const Bn&) = delete;
  bignum* get() const { return p_; }
  bignum** slot() { return &p_; }
  void reset(bignum* p = nullptr) {
    bn_free(p_);
    p_ = p;
  }

 private:
  bignum* p_ = nullptr;
};

// A normalised record from the words (least significant first) and sign, with room for at least
// `room` words.
bignum* record_of_words(const std::vector<uint32_t>& words, int sign, int32_t room = 0);

#ifdef TZ_HAVE_GMP
// A GMP integer, owned; built from a record's words and sign.
class Mpz {
 public:
  Mpz() { mpz_init(v_); }
  explicit Mpz(const bignum* a);
  ~Mpz() { mpz_clear(v_); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
  mpz_ptr get() { return v_; }
  mpz_srcptr get() const { return v_; }
  operator mpz_ptr() { return v_; }
  operator mpz_srcptr() const { return v_; }
  // The number in base 2 to 36, lower-case digits.
  std::string text(int base) const;
  std::string hex() const { return text(16); }

 private:
  mpz_t v_;
};

// Whether got is normalised and equal to want; both values as a failure report shows them.
bool equals(const bignum* got, mpz_srcptr want);
std::string got_want(const bignum* got, mpz_srcptr want);

// bn_mod_exp's result as bignum.h states it, for a non-negative exponent: a zero base, a base of
// +1 or an exponent of one give the base, reduced (truncated remainder by the modulus) when a
// modulus is given and base >= modulus; else exponent zero gives 1; else |base|^e, reduced by
// |modulus| when one is given (null: none), negative for a negative base and an odd exponent.
void expected_power(mpz_ptr out, mpz_srcptr base, mpz_srcptr exponent, mpz_srcptr modulus);
#endif

}  // namespace fuzz

#endif

// The number readers and writers: bn_from_text and bn_to_text in every radix, bn_from_bytes and
// bn_to_bytes in every mode, checked against a reference reading of the same input, round trips,
// and GMP. Text goes also through the internal routines with every cut forced (thresholds of two
// limbs) on every limb path (the BMI2 and ADX one is the 64-bit one where the processor lacks
// them), so that short inputs reach the conversion by halves.
//
// Input: a selector byte (even: text, odd: bytes), then
//   text:  radix byte (radix = byte % 20, so some are out of range), slot-form byte, second-radix
//          byte, then the text up to the first NUL;
//   bytes: mode byte (mode = byte % 3 - 1), fill-length byte (255: a negative length), then the
//          bytes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "crypto/bignum/bignum.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/crypto.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz::Bn;
using fuzz::Bytes;
using fuzz::show;

int digit_of(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The text bn_to_text should give for what `text` spells in `radix`, or "" when it spells nothing.
std::string canonical(const std::string& text, int radix) {
  if (radix < 2 || radix > 16) return "";
  const bool negative = !text.empty() && text[0] == '-';
  std::string digits = text.substr(negative ? 1 : 0);
  if (digits.empty()) return "";
  for (char c : digits) {
    const int d = digit_of(c);
    if (d < 0 || d >= radix) return "";
  }
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  std::string out = negative ? "-" : "";
  for (size_t i = first; i < digits.size(); ++i) out += "0123456789ABCDEF"[digit_of(digits[i])];
  return out;
}

std::string text_of(const bignum* a, int radix) {
  char* t = bn_to_text(a, radix, nullptr);
  FUZZ_CHECK(t != nullptr, "bn_to_text failed for " + show(a));
  std::string s(t);
  std::free(t);
  return s;
}

void check_text(fuzz::Input& in) {
  const int radix = in.byte() % 20;
  const int slot_form = in.byte() % 4;
  const int radix2 = 2 + in.byte() % 15;
  const Bytes rest = in.rest();
  std::string text(rest.begin(), rest.end());
  text.resize(std::strlen(text.c_str()));
  const std::string want = canonical(text, radix);
  const auto context = [&] { return "radix " + std::to_string(radix) + " text \"" + text + "\""; };

  Bn held;
  if (slot_form >= 2) held.reset(bn_reserve(nullptr, slot_form == 2 ? static_cast<int32_t>(rest.size() % 4) : 64));
  fuzz::clear_errors();
  bignum* got = bn_from_text(text.c_str(), radix, slot_form == 0 ? nullptr : held.slot());
  Bn owned(slot_form == 0 ? got : nullptr);
  if (want.empty()) {
    FUZZ_CHECK(got == nullptr && fuzz::only_error() == CRYPTO_ERR_BAD_INPUT, context() + " was read as " + show(got));
    // A bad character is found after the record is reserved; the slot keeps it, holding zero.
    const bool bad_character = radix >= 2 && radix <= 16 && !text.empty() && text != "-";
    if (slot_form != 0 && bad_character)
      FUZZ_CHECK(held.get() != nullptr && fuzz::normalised(held.get()) && held.get()->length == 0,
                 context() + ": the slot holds " + show(held.get()));
    return;
  }
  FUZZ_CHECK(got != nullptr && fuzz::normalised(got) && fuzz::errors().empty(), context() + " gave " + show(got));
  if (slot_form != 0) FUZZ_CHECK(got == held.get(), context() + ": the result is not in the slot");
  FUZZ_CHECK(text_of(got, radix) == want, context() + " reads back as " + text_of(got, radix));

  // Cut at every power of the radix, on every limb path.
  for (const auto path : {bn_internal::limb_path::portable, bn_internal::limb_path::wide, bn_internal::limb_path::adx,
                          bn_internal::limb_path::ifma}) {
    const bn_internal::text_split every_cut{2, 2};
    Bn halves(bn_internal::from_text(text.c_str(), radix, nullptr, path, every_cut));
    FUZZ_CHECK(halves.get() != nullptr && bn_cmp(halves.get(), got) == 0 && fuzz::normalised(halves.get()),
               context() + " read by halves as " + show(halves.get()));
    char* t = bn_internal::to_text(got, radix, nullptr, path, every_cut);
    FUZZ_CHECK(t != nullptr && want == t, context() + " written by halves as " + (t != nullptr ? t : "(null)"));
    std::free(t);
  }

  // Into a caller's buffer of exactly the text's size.
  std::string exact(want.size() + 1, '\xAA');
  FUZZ_CHECK(bn_to_text(got, radix, &exact[0]) == exact.data() && exact.c_str() == want, context());

  // Another radix and back.
  const std::string other = text_of(got, radix2);
  Bn back(bn_from_text(other.c_str(), radix2, nullptr));
  FUZZ_CHECK(back.get() != nullptr && bn_cmp(back.get(), got) == 0,
             context() + " in radix " + std::to_string(radix2) + " is " + other + ", read back as " + show(back.get()));
#ifdef TZ_HAVE_GMP
  fuzz::Mpz value;
  FUZZ_CHECK(mpz_set_str(value, want.c_str(), radix) == 0, context());
  FUZZ_CHECK(fuzz::equals(got, value), context() + "\n" + fuzz::got_want(got, value));
  std::string upper = value.text(radix2);
  for (char& c : upper) c = static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
  FUZZ_CHECK(other == upper, context() + " in radix " + std::to_string(radix2) + ": " + other + ", GMP " + upper);
#endif
}

void check_bytes(fuzz::Input& in) {
  const int mode = in.byte() % 3 - 1;
  const int fill = in.byte();
  const Bytes data = in.rest();
  const auto n = static_cast<int32_t>(data.size());
  const auto context = [&] { return "mode " + std::to_string(mode) + " bytes " + fuzz::hex(data); };

  fuzz::clear_errors();
  if (fill == 255) {
    FUZZ_CHECK(bn_from_bytes(mode, data.data(), -1, nullptr) == nullptr && fuzz::only_error() == CRYPTO_ERR_BAD_INPUT,
               "a negative length was read");
    return;
  }
  Bn a(bn_from_bytes(mode, data.data(), n, nullptr));
  FUZZ_CHECK(a.get() != nullptr && fuzz::normalised(a.get()), context() + " gave " + show(a.get()));
#ifdef TZ_HAVE_GMP
  fuzz::Mpz want;
  mpz_import(want, data.size(), 1, 1, 0, 0, data.data());
  if (mode == 0 && n > 0 && (data[0] & 0x80) != 0) {
    fuzz::Mpz power;
    mpz_ui_pow_ui(power, 2, 8 * static_cast<unsigned long>(n));
    mpz_sub(want, want, power);
  }
  if (mode < 0) mpz_neg(want, want);
  FUZZ_CHECK(fuzz::equals(a.get(), want), context() + "\n" + fuzz::got_want(a.get(), want));
#endif

  // Written back in every mode, into a buffer of exactly the size the call needs.
  const int32_t bits = bn_bit_length(a.get());
  for (int out_mode = -1; out_mode <= 1; ++out_mode) {
    const int32_t count = (bits + (out_mode == 0 ? 1 : 0) + 7) / 8;
    const int32_t length = fill % (count + 9);
    const int32_t written = count > length ? count : length;
    Bytes exact(static_cast<size_t>(written), 0xAA);
    const auto where = [&] {
      return context() + " written in mode " + std::to_string(out_mode) + " into " + std::to_string(length);
    };
    FUZZ_CHECK(bn_to_bytes(a.get(), exact.data(), length, out_mode) == written, where());
    const bool negative = out_mode >= 0 ? a.get()->sign == 1 : a.get()->sign == 0 && a.get()->length > 0;
    // Read as two's complement, the bytes give V whenever the sign bit had room.
    if (out_mode == 0 || length > count || bits == 0) {
      Bn back(bn_from_bytes(0, exact.data(), written, nullptr));
      Bn v(bn_copy_with_sign(negative ? 1 : 0, a.get(), nullptr));
      FUZZ_CHECK(back.get() != nullptr && bn_cmp(back.get(), v.get()) == 0,
                 where() + ": " + fuzz::hex(exact) + " reads back as " + show(back.get()));
    }
    if (!negative) {
      Bn back(bn_from_bytes(1, exact.data(), written, nullptr));
      FUZZ_CHECK(back.get() != nullptr && bn_cmp_magnitude(back.get(), a.get()) == 0,
                 where() + ": " + fuzz::hex(exact) + " reads back as " + show(back.get()));
    }
#ifdef TZ_HAVE_GMP
    // V modulo 2^(8 written), most significant byte first.
    fuzz::Mpz v, power;
    if (out_mode >= 0)
      mpz_set(v, want);
    else
      mpz_neg(v, want);
    mpz_ui_pow_ui(power, 2, 8 * static_cast<unsigned long>(written));
    mpz_mod(v, v, power);
    Bytes expect(static_cast<size_t>(written));
    size_t used = 0;
    Bytes packed(static_cast<size_t>(written) + 1);
    mpz_export(packed.data(), &used, 1, 1, 0, 0, v);
    if (used > 0) std::memcpy(expect.data() + (expect.size() - used), packed.data(), used);
    FUZZ_CHECK(exact == expect, where() + ": " + fuzz::hex(exact) + ", want " + fuzz::hex(expect));
#endif
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  if (in.byte() % 2 == 0)
    check_text(in);
  else
    check_bytes(in);
  return 0;
}

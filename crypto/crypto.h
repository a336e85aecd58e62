// The library's error hook and the wipe used on every secret it releases.
//
// Library routines report failure by calling crypto_error with one of the codes below and then
// returning their own failure value (null, 0 or -1). The hook is a link-time seam: the library
// ships one that does nothing; a program that defines its own crypto_error gets every report.
// That holds for libtzcrypto.so too: the library calls the hook through the dynamic linker,
// which binds it to the program's definition before the library's.
#ifndef TZ_CRYPTO_CRYPTO_H
#define TZ_CRYPTO_CRYPTO_H

#include <cstddef>

#include "crypto/tzcrypto_export.h"

// The codes that library routines pass to crypto_error, one for each kind of failure.
enum crypto_error_code : int {
  CRYPTO_ERR_DIVISION_BY_ZERO = -1,   // division by zero
  CRYPTO_ERR_NEGATIVE_EXPONENT = -2,  // a negative exponent
  CRYPTO_ERR_POWER_TOO_LARGE = -3,    // a power without a modulus too large to compute
  CRYPTO_ERR_RANGE = -4,              // radix, bound or start out of range
  CRYPTO_ERR_BAD_INPUT = -5,          // malformed input or argument out of range
  CRYPTO_ERR_NO_INVERSE = -6,         // no inverse exists
  CRYPTO_ERR_NO_MEMORY = -7,          // no memory to be had
  CRYPTO_ERR_BAD_KEY_BLOB = -8,       // a key blob the RSA operation refuses
  CRYPTO_ERR_CLOCK = -9,              // the clock stood still or raced, or failed a health test
};

// Receives the code of every failure the library reports. Returns nothing; the library's own
// version ignores the code.
TZCRYPTO_API void crypto_error(int code);

// Overwrites `length` bytes at `data` with zeros in a way the compiler may not drop, so that
// secrets do not outlive the memory that held them. `data` may be null when `length` is 0.
TZCRYPTO_API void crypto_wipe(void* data, std::size_t length);

#endif

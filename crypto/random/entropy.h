// Clock-jitter entropy generator.
//
// The generator counts how many reads of entropy_clock return the same value before the clock
// moves on. The low four bits of each count go into a 256-byte pool; a histogram of the counts
// estimates the entropy gathered; at 96 bits the pool is condensed with MD5 into an 8-byte
// output block, which is handed out from its last byte.
#ifndef TZ_CRYPTO_RANDOM_ENTROPY_H
#define TZ_CRYPTO_RANDOM_ENTROPY_H

#include <cstdint>

#include "crypto/tzcrypto_export.h"

// The generator's record, owned by the caller. Every byte must be zero before its first use.
// Between calls it carries the unused bytes of `block`, the whole `pool` and `sample_target`.
// It holds secrets: wipe it (crypto_wipe) before discarding it.
struct entropy_state {
  uint32_t histogram[16];  // counts of the held sample values by their low nibble; per block
  uint8_t pool[256];       // two samples a byte, one nibble each; never cleared
  uint8_t block[8];        // the current output block
  uint32_t available;      // bytes of `block` not yet handed out: block[0] to block[available-1]
  uint32_t sample_target;  // sample count of the next estimate; 0 stands for 64
};

// The reads one sample may wait through. It fails once its first value has held for this many
// further reads (the clock stands still), or once this many reads have gone into counts of 0
// (the clock changes at every read). At about 30 ns a read this bounds the wait to a few
// seconds; a working millisecond clock needs some 30,000 reads a sample.
constexpr uint32_t ENTROPY_READ_LIMIT = 1u << 26;

// The continuous health tests of NIST SP 800-90B (section 4.4) on the samples the generator
// takes, as it takes them: the repetition count test and the adaptive proportion test, on the
// four-bit value (sample mod 16) that goes into the pool. Their cut-offs follow from a claim of
// 1 bit of min-entropy per value (entropy_health.cpp derives them). Every field zero before the
// first sample; a record serves one run of samples.
struct entropy_health {
  uint32_t run_value;       // the last value seen
  uint32_t run_length;      // how many values in a row have equalled it; 0 before the first
  uint32_t window_value;    // the first value of the current window
  uint32_t window_matches;  // values of the window equal to it, the first included
  uint32_t window_seen;     // values of the window so far; 0 opens a new window
};
constexpr uint32_t ENTROPY_RCT_CUTOFF = 21;   // this many equal values in a row fail
constexpr uint32_t ENTROPY_APT_WINDOW = 512;  // values per window
constexpr uint32_t ENTROPY_APT_CUTOFF = 311;  // this many of a window equal to its first fail

// Feeds one sample to both tests. Returns 0 while they pass, -1 from the sample at which either
// fails; the record then goes on counting.
TZCRYPTO_API int entropy_health_test(entropy_health* health, uint32_t sample);

// Fills output[0] to output[length-1], taking bytes from the current block and gathering new
// blocks as needed; `generator` and `output`, with room for `length` bytes, are the caller's to
// get right. Each block lands in the last places not yet filled, its last byte first.
// At the start of every call (also for length 0) a zero sample_target becomes 64.
// Every sample of the call goes through the health tests, on a record of the call's own.
// Returns 0 when every byte is filled. Returns -1 after crypto_error(CRYPTO_ERR_CLOCK) when the
// clock stood still or changed at every read for ENTROPY_READ_LIMIT reads, or a sample failed a
// health test; the bytes not filled by then are set to zero and the record keeps no partial
// block. The secrets stay in the record and the output: nothing of the samples, the pool's digests
// or the block is left on the stack below the caller or in the vector registers (nor by the
// routines below, condense_pool among them).
TZCRYPTO_API int entropy_fill(entropy_state* generator, uint8_t* output, uint32_t length);

// entropy_fill with the health tests' record in the caller's hands, so a run of samples can
// span calls. A null `health` runs the generator without the tests: only for measuring the
// generator itself, never for a key.
TZCRYPTO_API int entropy_fill_tested(entropy_state* generator, uint8_t* output, uint32_t length, entropy_health* health);

// entropy_fill that cannot fail: it returns only when every byte is filled. When entropy_fill
// would fail, it wipes `output`, writes a message on standard error and aborts the process:
// waiting on would hang on a broken clock, and zeros would pass for a key.
TZCRYPTO_API void entropy_bytes(entropy_state* generator, uint8_t* output, uint32_t length);

// 1000 * log2(x) as an integer, from the top seven significant bits of x; 0 for x = 0 and 1.
TZCRYPTO_API uint32_t log2_milli(uint32_t x);

// Entry k is round(1000 * log2(1 + k/64)): the thousandths of log2 of 64 + k above 6.
extern TZCRYPTO_API const uint16_t log2_table[64];

// XORs the MD5 digest d of the `length` bytes at `data` into the 8-byte `block`:
// block[j] ^= d[j] ^ d[j + 8].
TZCRYPTO_API void condense_pool(const uint8_t* data, uint32_t length, uint8_t* block);

// The clock the generator samples: a monotonic clock counting 1000 units a second, which
// holds each value for many reads and moves on by itself. A link-time seam: a program that
// defines entropy_clock itself replaces the library's, in libtzcrypto.so as in the archive.
TZCRYPTO_API long entropy_clock();

#endif

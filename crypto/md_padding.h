// The final block or blocks of MD5 and SHA-1, which pad a message the same way and differ only
// in the byte order of the bit length. Internal to the library.
#ifndef TZ_CRYPTO_MD_PADDING_H
#define TZ_CRYPTO_MD_PADDING_H

#include <cstdint>
#include <cstring>

enum class md_length_order { little_endian, big_endian };

// Lays out in `tail` the last `rest` (0 to 63) message bytes, the byte 0x80, zeros and the
// message length `total` in bits as a 64-bit number in `order`, ending a 64-byte block. Returns
// 64 when that fits in one block (rest at most 55), else 128. `tail` must be all zero on entry.
inline uint32_t md_pad_tail(uint8_t (&tail)[128], const uint8_t* data, uint32_t rest, uint32_t total,
                            md_length_order order) {
  if (rest != 0) std::memcpy(tail, data, rest);
  tail[rest] = 0x80;
  const uint32_t tail_length = rest <= 55 ? 64 : 128;
  const uint64_t bits = uint64_t{total} << 3;
  for (int i = 0; i < 8; ++i) {
    const int shift = order == md_length_order::little_endian ? 8 * i : 56 - 8 * i;
    tail[tail_length - 8 + i] = static_cast<uint8_t>(bits >> shift);
  }
  return tail_length;
}

#endif

// Bytes as lower-case hex for failure messages. Header-only, so that the fuzz targets, which do
// without GoogleTest, share it with the tests.
#ifndef TZ_TESTS_SUPPORT_HEX_H
#define TZ_TESTS_SUPPORT_HEX_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace support {

inline std::string hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

}  // namespace support

#endif

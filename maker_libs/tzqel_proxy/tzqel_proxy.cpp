/*
 * Loads a component's message catalog for the serviceability calls and turns bytes into base64
 * text. The catalog lives in one static record for the whole process: qelmsg_init checks the name,
 * opens the new catalog, and only then closes the old one, fills the record and publishes it
 * through the global handle. A failed call therefore leaves an earlier catalog in use. The encoder
 * shares no state with this and may be called without it.
 */
#include "tzqel_proxy/tzqel_proxy.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

tz_svc_handle_rec handle_record = {{0}, reinterpret_cast<nl_catd>(-1)};

// <folder of the running program>/../share/tzqel/nls/<component>.cat, or "" when the program
// cannot be located.
std::string catalog_beside_program(const char* component) {
  char exe[PATH_MAX];
  // readlink adds no NUL, so one byte of the buffer is held back for the terminator stored below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  exe[n] = '\0';
  std::string path(exe);
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  path.resize(slash);
  return path + "/../share/tzqel/nls/" + component + ".cat";
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

extern "C" {

tz_svc_handle_t tz_qel_svc_handle = nullptr;

int qelmsg_init(const char* component) {
  if (component == nullptr || *component == '\0' || std::strchr(component, '/') != nullptr ||
      std::strlen(component) >= sizeof handle_record.component)
    return 0;
  nl_catd catalog;
  const char* nlspath = std::getenv("NLSPATH");
  if (nlspath != nullptr && *nlspath != '\0') {
    catalog = catopen(component, NL_CAT_LOCALE);
  } else {
    std::string path = catalog_beside_program(component);
    if (path.empty()) return 0;
    // catopen takes a name that holds a slash as a path and does not search for it.
    catalog = catopen(path.c_str(), NL_CAT_LOCALE);
  }
  if (catalog == reinterpret_cast<nl_catd>(-1)) return 0;
  if (handle_record.catalog != reinterpret_cast<nl_catd>(-1)) catclose(handle_record.catalog);
  std::strcpy(handle_record.component, component);
  handle_record.catalog = catalog;
  tz_qel_svc_handle = &handle_record;
  return 1;
}

int qel_mime64_encode(const uint8_t* data, uint32_t length, char* text, uint32_t text_size) {
  // Counted in 64 bits because length + 2 could wrap in 32. Four bytes need 4 * (6 / 3) + 1 = 9:
  // eight characters and the NUL.
  uint64_t needed = 4 * ((static_cast<uint64_t>(length) + 2) / 3) + 1;
  if (text == nullptr || (data == nullptr && length != 0)) return -1;
  // The result is an int: a longer text could not be counted.
  if (needed - 1 > INT_MAX) return -1;
  if (text_size < needed) {
    if (text_size > 0) text[0] = '\0';
    return -1;
  }
  char* out = text;
  uint32_t i = 0;
  for (; length - i >= 3; i += 3) {
    uint32_t group = uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8 | data[i + 2];
    *out++ = kAlphabet[group >> 18];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = kAlphabet[(group >> 6) & 63];
    *out++ = kAlphabet[group & 63];
  }
  // One or two bytes are left, and the missing ones count as zero bits. The single byte 0x41 gives
  // group 0x410000, so indexes 16 and 16, and the text "QQ==".
  if (i < length) {
    uint32_t group = uint32_t{data[i]} << 16;
    if (length - i == 2) group |= uint32_t{data[i + 1]} << 8;
    *out++ = kAlphabet[group >> 18];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = length - i == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    *out++ = '=';
  }
  *out = '\0';
  return static_cast<int>(out - text);
}
}

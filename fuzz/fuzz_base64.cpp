// The proxy library's base64 encoder: it writes nothing past the size it is given, refuses a size
// too small, and its text decodes back to the bytes.
//
// Input: a size byte (the text size is the size the encoding needs, moved by byte % 7 - 3, or 0
// for 255), then the bytes to encode.
#include <string>

#include "fuzz/fuzz_support.h"
#include "tzqel_proxy/tzqel_proxy.h"

namespace {

// RFC 4648 decoding, strict: whole groups of four, "=" only at the end of the last, the bits the
// padding drops zero. False for any other text.
bool decode(const std::string& text, fuzz::Bytes& out) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return false;
  out.clear();
  for (size_t at = 0; at < text.size(); at += 4) {
    uint32_t group = 0;
    int pads = 0;
    for (size_t i = 0; i < 4; ++i) {
      const char c = text[at + i];
      if (c == '=') {
        if (at + 4 != text.size() || i < 2) return false;
        ++pads;
        group <<= 6;
        continue;
      }
      const size_t v = alphabet.find(c);
      if (v == std::string::npos || pads > 0) return false;
      group = group << 6 | static_cast<uint32_t>(v);
    }
    out.push_back(static_cast<uint8_t>(group >> 16));
    if (pads < 2) out.push_back(static_cast<uint8_t>(group >> 8));
    if (pads < 1) out.push_back(static_cast<uint8_t>(group));
    if ((pads == 1 && (group & 0xFF) != 0) || (pads == 2 && (group & 0xFFFF) != 0)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t size_byte = in.byte();
  const fuzz::Bytes bytes = in.rest();
  const auto length = static_cast<uint32_t>(bytes.size());
  const int64_t needed = 4 * ((int64_t{length} + 2) / 3) + 1;
  int64_t text_size = size_byte == 255 ? 0 : needed + size_byte % 7 - 3;
  if (text_size < 0) text_size = 0;
  const auto context = [&] { return "size " + std::to_string(text_size) + " for " + fuzz::hex(bytes); };

  // Exactly text_size bytes from the heap, so that the sanitizer sees any write past them.
  char* text = new char[static_cast<size_t>(text_size)];
  const int written = qel_mime64_encode(bytes.data(), length, text, static_cast<uint32_t>(text_size));
  if (text_size < needed) {
    FUZZ_CHECK(written == -1, context() + ": not refused");
    if (text_size > 0) FUZZ_CHECK(text[0] == '\0', context() + ": no empty text");
  } else {
    FUZZ_CHECK(written == needed - 1 && text[written] == '\0', context() + ": wrote " + std::to_string(written));
    fuzz::Bytes back;
    const std::string encoded(text, static_cast<size_t>(written));
    FUZZ_CHECK(decode(encoded, back) && back == bytes, context() + ": " + encoded + " decodes to " + fuzz::hex(back));
  }
  delete[] text;
  return 0;
}

#include "keys/crypto_key.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "crypto/crypto.h"
#include "keys/key_file.h"
#include "tzqel_proxy/tzqel_proxy.h"

CryptoKey::CryptoKey(MessageDigest* digest_object)
    : digest(digest_object), key_length(0), key_bytes(nullptr) {}

CryptoKey::~CryptoKey() { release_key(); }

void CryptoKey::release_key() {
  if (key_bytes != nullptr) {
    crypto_wipe(key_bytes, key_length);
    std::free(key_bytes);
  }
  key_bytes = nullptr;
  key_length = 0;
}

uint32_t CryptoKey::text_buffer_size(uint32_t key_length) {
  // In 64 bits: for keys above 3,221,225,469 bytes the size itself passes 32 bits.
  const uint64_t text_length = 4 * ((uint64_t{key_length} + 2) / 3);
  if (text_length > uint64_t{INT32_MAX}) return 0;
  return static_cast<uint32_t>(text_length + 1);
}

int CryptoKey::write_to_file(const char* path) {
  if (path == nullptr || key_bytes == nullptr || key_length == 0) return 1;
  // The base64 text and its NUL; no room for line breaks.
  const uint32_t text_size = text_buffer_size(key_length);
  if (text_size == 0) return 1;
  // Zeroed, so strlen stays inside it whatever the encoder leaves there.
  char* text = new (std::nothrow) char[text_size]();
  if (text == nullptr) return 1;
  const int encoded = qel_mime64_encode(key_bytes, key_length, text, text_size);
  const std::size_t length = std::strlen(text);

  int status = 1;
  // Only a whole text goes out: the encoder's count and the text itself must both be whole.
  if (encoded >= 0 && static_cast<uint32_t>(encoded) == text_size - 1 && length == text_size - 1)
    status = write_key_file(path, text, length);
  crypto_wipe(text, text_size);
  delete[] text;
  return status;
}

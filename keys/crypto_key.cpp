#include "keys/crypto_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "crypto/crypto.h"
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

namespace {

// Opens `path` for writing as fopen(path, "w") would, but a file it creates is readable and
// writable by its owner only: the key file is a secret. An existing file keeps its mode.
std::FILE* open_key_file(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "w");
  if (file == nullptr) close(fd);
  return file;
}

}  // namespace

int CryptoKey::write_to_file(const char* path) {
  if (path == nullptr || key_bytes == nullptr || key_length == 0) return 1;
  // The base64 text and its NUL; no room for line breaks.
  std::size_t text_size = 4 * ((static_cast<std::size_t>(key_length) + 2) / 3) + 1;
  char* text = new (std::nothrow) char[text_size];
  if (text == nullptr) return 1;
  qel_mime64_encode(key_bytes, key_length, text, static_cast<uint32_t>(text_size));

  int status = 1;
  std::FILE* file = open_key_file(path);
  if (file != nullptr) {
    // Unbuffered, so the text goes straight to the file and no copy of it is left behind in a
    // stdio buffer; a failing write (a full disk) then shows in fwrite's count as well.
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::size_t length = std::strlen(text);
    std::size_t written = std::fwrite(text, 1, length, file);
    bool flushed = std::fflush(file) == 0;
    bool closed = std::fclose(file) == 0;
    if (written == length && flushed && closed) status = 0;
  }
  crypto_wipe(text, text_size);
  delete[] text;
  return status;
}

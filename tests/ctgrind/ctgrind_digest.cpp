// The digests over secret messages: every length class of the padding, one call and split.
#include <cstring>
#include <initializer_list>

#include "crypto/random/md5.h"
#include "crypto/sha1/sha1.h"
#include "ctgrind.h"

TZ_CTGRIND_CASE(sha1_digest, false) {
  ctgrind::bytes_source source{1};
  uint8_t message[200];
  source.fill(message, sizeof message);
  for (uint32_t length : {0u, 1u, 55u, 56u, 64u, 119u, 200u}) {
    ctgrind::secret(message, sizeof message);
    uint8_t digest[20];
    sha1_digest(nullptr, message, length, digest);
    sha1_context context;
    sha1_init(&context);
    sha1_digest(&context, message, length, nullptr);
    sha1_digest(&context, message + length / 64 * 64, length % 64, digest);
    ctgrind::reveal(digest, sizeof digest);
  }
}

TZ_CTGRIND_CASE(md5_digest, false) {
  ctgrind::bytes_source source{2};
  uint8_t message[200];
  source.fill(message, sizeof message);
  for (uint32_t length : {0u, 1u, 55u, 56u, 64u, 119u, 200u}) {
    ctgrind::secret(message, sizeof message);
    uint8_t digest[16];
    md5_digest(nullptr, message, length, digest);
    md5_context context;
    md5_init(&context);
    md5_digest(&context, message, length, nullptr);
    md5_digest(&context, message + length / 64 * 64, length % 64, digest);
    ctgrind::reveal(digest, sizeof digest);
  }
}

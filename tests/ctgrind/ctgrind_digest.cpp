// The digests over secret messages: every length class of the padding, one call and split.
#include <cstring>
#include <initializer_list>

#include "crypto/random/md5.h"
#include "crypto/sha1/sha1.h"
#include "ctgrind.h"

namespace {

// Each length in one call, then absorbed in whole blocks and finished with the rest.
template <typename Context, size_t DigestBytes>
void digest_secretly(uint64_t seed, Context* (*init)(Context*),
                     void (*digest)(Context*, const uint8_t*, uint32_t, uint8_t*)) {
  ctgrind::bytes_source source{seed};
  uint8_t message[200];
  source.fill(message, sizeof message);
  for (uint32_t length : {0u, 1u, 55u, 56u, 64u, 119u, 200u}) {
    ctgrind::secret(message, sizeof message);
    uint8_t out[DigestBytes];
    digest(nullptr, message, length, out);
    Context context;
    init(&context);
    digest(&context, message, length, nullptr);
    digest(&context, message + length / 64 * 64, length % 64, out);
    ctgrind::reveal(out, sizeof out);
  }
}

}  // namespace

TZ_CTGRIND_CASE(sha1_digest, false) { digest_secretly<sha1_context, 20>(1, sha1_init, sha1_digest); }
TZ_CTGRIND_CASE(md5_digest, false) { digest_secretly<md5_context, 16>(2, md5_init, md5_digest); }

// What SHA-1 leaves behind, on each of its paths: no word of a secret message, of a chaining value
// between blocks or of the digest on the stack below the caller or in a vector register.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/sha1/sha1.h"
#include "crypto/sha1/sha1_internal.h"
#include "support/residue.h"

namespace {

using sha1_internal::sha1_path;

TEST(Sha1Residue, LeavesNothingOfMessageStateOrDigest) {
  if (auto why = residue::stack_unavailable(); !why.empty()) GTEST_SKIP() << why;
  for (sha1_path path : {sha1_path::portable, sha1_path::sha_extensions}) {
    if (path == sha1_path::sha_extensions && !sha1_internal::sha_extensions_available()) continue;
    for (std::size_t length : {40u, 60u, 200u}) {
      SCOPED_TRACE(testing::Message() << (path == sha1_path::portable ? "portable" : "SHA instructions") << ", "
                                      << length << " bytes");
      std::vector<uint8_t> message(length);
      for (std::size_t i = 0; i < length; ++i) message[i] = static_cast<uint8_t>(0x17 + 89 * i + (i >> 2));
      uint8_t digest[20];
      sha1_digest(nullptr, message.data(), static_cast<uint32_t>(length), digest);

      residue::needles secrets;
      secrets.add("message", message.data(), length);
      secrets.add("digest", digest, sizeof digest);
      for (uint32_t blocks = 1; 64 * blocks <= length; ++blocks) {
        sha1_context context;
        sha1_init(&context);
        sha1_digest(&context, message.data(), 64 * blocks, nullptr);
        secrets.add("chaining value after block " + std::to_string(blocks), context.state, sizeof context.state);
      }

      uint8_t out[20];
      // sha1_digest itself on the automatic path, so the public routine is the one looked at.
      auto image = residue::capture_stack([&] {
        if (path == sha1_path::portable)
          sha1_internal::digest(path, nullptr, message.data(), static_cast<uint32_t>(length), out);
        else
          sha1_digest(nullptr, message.data(), static_cast<uint32_t>(length), out);
      });
      EXPECT_EQ(0, std::memcmp(out, digest, sizeof digest));
      EXPECT_EQ("", secrets.find(image));
    }
  }
}

}  // namespace

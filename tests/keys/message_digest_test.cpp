/*
 * Checks the SHA digest object shared by the whole program and the default digest that
 * MessageDigest keeps. A successful digest call hands back a 20-byte buffer, which the test
 * releases with free. The default is shared state: the tests expect the global object to hold it
 * from start-up, and the last test shows that later objects neither take it over nor clear it when
 * they are destroyed.
 */
#include "keys/message_digest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "support/test_data.h"

namespace {

using test_data::hex;

// Runs before any test: the static constructor must already have registered the object.
TEST(MessageDigest, GlobalShaDigestIsTheDefaultFromStartUp) {
  EXPECT_EQ(MessageDigest::default_digest(), &global_sha_digest);
}

TEST(MessageDigest, ShaDigestKnownAnswers) {
  const struct {
    const char* message;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},  // FIPS 180-1, Appendix A
  };
  MessageDigest* d = &global_sha_digest;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    uint32_t length = 0;
    uint8_t* bytes = nullptr;
    ASSERT_EQ(d->digest(static_cast<uint32_t>(std::strlen(c.message)),
                        reinterpret_cast<const uint8_t*>(c.message), &length, &bytes),
              0);
    ASSERT_EQ(length, 20u);
    EXPECT_EQ(hex(bytes, length), c.digest);
    std::free(bytes);
  }
  EXPECT_STREQ(d->name(), "SHA");
}

TEST(MessageDigest, EveryDigestIsAFreshBufferOwnedByTheCaller) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  uint32_t length1 = 0, length2 = 0;
  uint8_t* first = nullptr;
  uint8_t* second = nullptr;
  ASSERT_EQ(global_sha_digest.digest(3, abc, &length1, &first), 0);
  ASSERT_EQ(global_sha_digest.digest(3, abc, &length2, &second), 0);
  // Both buffers are still allocated here. Had the first been freed before the second call, malloc
  // could return the same address again and the comparison would prove nothing.
  EXPECT_NE(first, second);
  EXPECT_EQ(hex(first, 20), hex(second, 20));
  std::free(first);
  std::free(second);
}

TEST(MessageDigest, MissingOutPointerFailsAndHandsOutNothing) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  // A digest would set the length to 20, so a 7 that survives the failed call shows that nothing
  // was stored.
  uint32_t length = 7;
  uint8_t* bytes = nullptr;
  // The leak checker of the sanitizer build catches a buffer that is not released.
  EXPECT_EQ(global_sha_digest.digest(3, abc, nullptr, &bytes), 1);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(global_sha_digest.digest(3, abc, &length, nullptr), 1);
  EXPECT_EQ(length, 7u);
}

TEST(MessageDigest, FirstRegistrationWins) {
  {
    ShaDigest second;
    EXPECT_EQ(MessageDigest::default_digest(), &global_sha_digest);
    // The call is ignored because a default exists. If it took effect, the default would point to
    // a dead object once this block ends.
    MessageDigest::set_default_digest(&second);
    EXPECT_EQ(MessageDigest::default_digest(), &global_sha_digest);
    EXPECT_STREQ(second.name(), "SHA");
  }
  std::unique_ptr<MessageDigest> third(new ShaDigest);
  third.reset();  // destroyed through the base class
  EXPECT_EQ(MessageDigest::default_digest(), &global_sha_digest);
}

}  // namespace

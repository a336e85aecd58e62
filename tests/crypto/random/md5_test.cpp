// MD5 engine: the RFC 1321 suite, OpenSSL as an oracle around the padding boundaries and at
// random lengths, and every calling form (one call, absorb and finish, in place, unaligned).
#include "crypto/random/md5.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/test_data.h"
#include "tests/crypto/random/random_test_support.h"

namespace {

using test_data::Bytes;
using test_data::hex;
using test_data::random_bytes;
using test_data::test_seed;

Bytes digest(const uint8_t* data, uint32_t length) {
  Bytes out(16);
  md5_digest(nullptr, data, length, out.data());
  return out;
}

Bytes digest(const Bytes& data) { return digest(data.data(), static_cast<uint32_t>(data.size())); }

// md5.vec: each message "In" as hex, then its digest "Out".
TEST(Md5, Rfc1321Suite) {
  int cases = 0;
  std::string message;
  for (const test_data::VecEntry& e : test_data::read_vec(TZ_SOURCE_DIR "/tests/crypto/random/md5.vec")) {
    if (e.name == "In") {
      message = e.value;
    } else if (e.name == "Out") {
      ++cases;
      EXPECT_EQ(hex(digest(test_data::unhex(message))), e.value) << "md5.vec line " << e.line << ", message " << message;
    }
  }
  EXPECT_EQ(cases, 7);
}

TEST(Md5, AgreesWithOpenSslAtBoundariesAndRandomLengths) {
#ifndef TZ_HAVE_OPENSSL
  GTEST_SKIP() << "OpenSSL's libcrypto not found";
#else
  std::mt19937_64 rng(test_seed());
  // 55 finishes in one block, 56 to 63 need a second padding block, 64 is a data block and a
  // padding block; the rest cover several blocks with every kind of tail.
  std::vector<size_t> lengths = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000};
  for (int i = 0; i < 50; ++i) lengths.push_back(rng() % 4096);
  for (size_t n : lengths) {
    Bytes message = random_bytes(rng, n);
    EXPECT_EQ(hex(digest(message)), hex(random_test::reference_md5(message.data(), message.size()))) << "length " << n << ", message " << hex(message);
  }
#endif
}

// The message absorbed `cuts` bytes at a time (each rounded down to whole blocks, the rest passed
// again in the next call) and finished with what is left.
Bytes digest_in_pieces(const Bytes& message, const std::vector<uint32_t>& cuts) {
  md5_context context;
  md5_init(&context);
  uint32_t done = 0;
  for (uint32_t cut : cuts) {
    md5_digest(&context, message.data() + done, cut, nullptr);
    EXPECT_EQ(context.byte_count, done + cut / 64 * 64) << "after absorbing " << cut << " at " << done;
    done += cut / 64 * 64;
  }
  Bytes out(16);
  md5_digest(&context, message.data() + done, static_cast<uint32_t>(message.size()) - done, out.data());
  return out;
}

TEST(Md5, AbsorbThenFinishEqualsOneCall) {
  std::mt19937_64 rng(test_seed());
  for (int i = 0; i < 100; ++i) {
    Bytes message = random_bytes(rng, rng() % 1500);
    std::vector<uint32_t> cuts;
    std::string shown;
    for (uint32_t left = static_cast<uint32_t>(message.size()); left >= 64;) {
      // Multiples of 64 and lengths with a tail that the engine must leave for the next call.
      uint32_t cut = rng() % 2 ? 64 * (1 + rng() % (left / 64)) : 1 + rng() % left;
      cuts.push_back(cut);
      shown += std::to_string(cut) + " ";
      left -= cut / 64 * 64;
    }
    EXPECT_EQ(hex(digest_in_pieces(message, cuts)), hex(digest(message)))
        << "length " << message.size() << ", cuts " << shown;
  }
}

TEST(Md5, ContextCountsWholeBlocksAndSurvivesFinishing) {
  Bytes message(207);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 7 + 1);

  md5_context context;
  ASSERT_EQ(md5_init(&context), &context);
  md5_context fresh = context;
  md5_digest(&context, message.data(), 63, nullptr);
  EXPECT_EQ(0, std::memcmp(&context, &fresh, sizeof context)) << "a short absorbing call changed the context";

  Bytes out(16);
  md5_digest(&context, message.data(), 0, out.data());
  EXPECT_EQ(hex(out), "d41d8cd98f00b204e9800998ecf8427e");

  md5_digest(&context, message.data(), 130, nullptr);
  EXPECT_EQ(context.byte_count, 128u);
  md5_context absorbed = context;

  // Two different tails from one context: each gives its own message's digest, the context stays.
  md5_digest(&context, message.data() + 128, 79, out.data());
  EXPECT_EQ(hex(out), hex(digest(message)));
  md5_digest(&context, message.data() + 128, 3, out.data());
  EXPECT_EQ(hex(out), hex(digest(message.data(), 131)));
  EXPECT_EQ(0, std::memcmp(&context, &absorbed, sizeof context)) << "finishing changed the context";
}

TEST(Md5, OutputMayOverwriteInputAndDataMayBeUnaligned) {
  uint8_t buffer[33];
  for (int i = 0; i < 33; ++i) buffer[i] = static_cast<uint8_t>(0xa0 + i);
  Bytes before(buffer, buffer + 33);

  // Odd address, and the digest written over its own input.
  uint8_t* data = buffer + 1;
  Bytes expected = digest(before.data() + 1, 32);
  md5_digest(nullptr, data, 32, data);
  EXPECT_EQ(hex(data, 16), hex(expected));
  EXPECT_EQ(hex(data + 16, 16), hex(before.data() + 17, 16)) << "bytes past the digest changed";
  EXPECT_EQ(buffer[0], before[0]);

  // The finishing form in place too.
  md5_context context;
  md5_init(&context);
  Bytes message(100, 0x5a);
  md5_digest(&context, message.data(), 64, nullptr);
  Bytes tail(message.begin() + 64, message.end());
  md5_digest(&context, tail.data(), 36, tail.data());
  EXPECT_EQ(hex(tail.data(), 16), hex(digest(message)));
}

TEST(Md5, InitObtainsARecordWhenGivenNone) {
  md5_context* context = md5_init(nullptr);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->state[0], 0x67452301u);
  EXPECT_EQ(context->state[1], 0xefcdab89u);
  EXPECT_EQ(context->state[2], 0x98badcfeu);
  EXPECT_EQ(context->state[3], 0x10325476u);
  EXPECT_EQ(context->byte_count, 0u);
  Bytes out(16);
  md5_digest(context, reinterpret_cast<const uint8_t*>("abc"), 3, out.data());
  EXPECT_EQ(hex(out), "900150983cd24fb0d6963f7d28e17f72");
  std::free(context);
}

}  // namespace

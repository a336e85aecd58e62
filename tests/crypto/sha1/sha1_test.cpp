/*
 * Checks the SHA-1 routines against stored digests, against each other and, where it is built in,
 * against OpenSSL. The fixture takes a compression path as its parameter and sends each hash
 * through one dispatcher, on which two helpers rest: one hashes a message in a single call without
 * a context, the other chains calls through a context. Most tests compare the two, so a fault in
 * carrying state between calls shows as a differing digest. The test of the start values stands
 * outside the fixture and runs once, on the public routine.
 */
#include "crypto/sha1/sha1.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/sha1/sha1_internal.h"
#include "support/test_data.h"

#ifdef TZ_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

using test_data::Bytes;
using test_data::hex;
using test_data::random_bytes;
using test_data::test_seed;

using sha1_internal::sha1_path;

// Every test below runs on each compression path; the public routine is the automatic one.
class Sha1 : public ::testing::TestWithParam<sha1_path> {
 protected:
  // A skip raised here keeps the test body from running, so the forced path is never entered on a
  // processor that lacks the instructions.
  void SetUp() override {
    if (GetParam() == sha1_path::sha_extensions && !sha1_internal::sha_extensions_available())
      GTEST_SKIP() << "this processor has no SHA instructions";
  }

  // A null context hashes the message in one go; a context with null output only absorbs whole
  // blocks; a context with output finishes.
  void digest(sha1_context* ctx, const uint8_t* data, uint32_t length, uint8_t* output) const {
    if (GetParam() == sha1_path::automatic)
      sha1_digest(ctx, data, length, output);
    else
      sha1_internal::digest(GetParam(), ctx, data, length, output);
  }

  Bytes one_call(const uint8_t* data, uint32_t length) const {
    Bytes out(20);
    digest(nullptr, data, length, out.data());
    return out;
  }
  Bytes one_call(const Bytes& m) const { return one_call(m.data(), static_cast<uint32_t>(m.size())); }

  // Absorbs the message in pieces of the given sizes (each rounded down to whole blocks by the
  // engine; what it leaves over is passed again) and finishes with the rest.
  Bytes in_pieces(const Bytes& m, const std::vector<uint32_t>& pieces) const {
    sha1_context ctx;
    sha1_init(&ctx);
    size_t at = 0;
    for (uint32_t piece : pieces) {
      // A piece longer than what is left ends the splitting, and the pieces after it are dropped;
      // this keeps reads inside the message.
      if (piece > m.size() - at) break;
      digest(&ctx, m.data() + at, piece, nullptr);
      // Moves on only by what was absorbed: a piece of 70 advances 64 and one of 63 advances
      // nothing, so the next call starts on a block boundary.
      at += piece - piece % 64;
      EXPECT_EQ(ctx.byte_count, at);
    }
    Bytes out(20);
    // The rest may be empty or span several blocks: 200 bytes with the single piece 70 leave 136
    // for this call.
    digest(&ctx, m.data() + at, static_cast<uint32_t>(m.size() - at), out.data());
    return out;
  }
};

INSTANTIATE_TEST_SUITE_P(Paths, Sha1,
                         ::testing::Values(sha1_path::automatic, sha1_path::portable, sha1_path::sha_extensions),
                         [](const ::testing::TestParamInfo<sha1_path>& path) {
                           // The names become part of the test names, so they must be unique and
                           // hold only letters, digits and underscores.
                           switch (path.param) {
                             case sha1_path::automatic: return "automatic";
                             case sha1_path::portable: return "portable";
                             default: return "sha_extensions";
                           }
                         });

struct Vector {
  std::string name;
  Bytes message;
  std::string digest;
};

// Reads sha1.vec: "text: ..." or "repeat: N C" followed by "digest: hex".
std::vector<Vector> read_vectors() {
  std::vector<Vector> vectors;
  for (const test_data::VecEntry& e : test_data::read_vec(TZ_SOURCE_DIR "/tests/crypto/sha1/sha1.vec")) {
    const std::string& v = e.value;
    if (e.name == "text") {
      vectors.push_back({"text '" + v.substr(0, 20) + "'", Bytes(v.begin(), v.end()), ""});
    } else if (e.name == "repeat") {
      // stoul stops at the first character after the number and back() takes the last one, so
      // "1000 a" gives 1000 bytes of 0x61.
      vectors.push_back({v, Bytes(std::stoul(v), static_cast<uint8_t>(v.back())), ""});
    } else if (e.name == "digest" && !vectors.empty()) {
      // Belongs to the message read last; a digest before any message is ignored.
      vectors.back().digest = v;
    }
  }
  return vectors;
}

TEST_P(Sha1, KnownAnswersInEveryForm) {
  std::vector<Vector> vectors = read_vectors();
  // Without this, an empty vector file would let the loop pass without checking anything.
  ASSERT_GE(vectors.size(), 12u);
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(hex(one_call(v.message)), v.digest);

    // At an odd address.
    std::vector<uint8_t> shifted(v.message.size() + 1);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!v.message.empty()) std::memcpy(shifted.data() + 1, v.message.data(), v.message.size());
    EXPECT_EQ(hex(one_call(shifted.data() + 1, static_cast<uint32_t>(v.message.size()))), v.digest);

    // All whole blocks absorbed in one call, then the tail; and the same with 64 at a time.
    EXPECT_EQ(hex(in_pieces(v.message, {static_cast<uint32_t>(v.message.size())})), v.digest);
    if (v.message.size() <= 4096) {
      EXPECT_EQ(hex(in_pieces(v.message, std::vector<uint32_t>(v.message.size() / 64, 64))), v.digest);
    }
  }
}

TEST(Sha1Init, SetsStartValuesAndAllocates) {
  sha1_context* ctx = sha1_init(nullptr);
  ASSERT_NE(ctx, nullptr);
  const uint32_t start[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  EXPECT_EQ(std::memcmp(ctx->state, start, sizeof(start)), 0);
  EXPECT_EQ(ctx->byte_count, 0u);
  const uint8_t abc[] = {'a', 'b', 'c'};
  Bytes out(20);
  sha1_digest(ctx, abc, 3, out.data());
  Bytes expected(20);
  sha1_digest(nullptr, abc, 3, expected.data());
  EXPECT_EQ(out, expected);

  // A spoilt count shows that a second init resets a context in use and returns the same pointer.
  ctx->byte_count = 999;
  EXPECT_EQ(sha1_init(ctx), ctx);
  EXPECT_EQ(ctx->byte_count, 0u);
  // The caller owns a context that init allocated and releases it with free.
  std::free(ctx);
}

TEST_P(Sha1, AbsorbCountsWholeBlocksOnly) {
  Bytes m(200);
  for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>(i * 7 + 1);
  sha1_context ctx;
  sha1_init(&ctx);
  sha1_context before = ctx;

  // Fewer than 64 bytes: nothing at all.
  digest(&ctx, m.data(), 63, nullptr);
  EXPECT_EQ(std::memcmp(&ctx, &before, sizeof(ctx)), 0);

  // 70 bytes count 64; the six left over are passed again at the next call.
  digest(&ctx, m.data(), 70, nullptr);
  EXPECT_EQ(ctx.byte_count, 64u);
  Bytes out(20);
  // Only three of the six bytes left over are passed, so the digest must be that of 67 bytes; had
  // the engine kept the six, it would differ.
  digest(&ctx, m.data() + 64, 3, out.data());
  EXPECT_EQ(hex(out), hex(one_call(m.data(), 67)));
}

TEST_P(Sha1, FinishingLeavesTheContextForOtherTails) {
  Bytes m(128 + 100);
  for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>(i ^ 0x5c);
  sha1_context ctx;
  sha1_init(&ctx);
  digest(&ctx, m.data(), 128, nullptr);
  const sha1_context absorbed = ctx;
  // Padding takes at least nine bytes: a tail of 55 just fills one block (55 + 1 + 8 = 64), while
  // 56 spills into a second.
  for (uint32_t tail : {0u, 55u, 56u, 64u, 100u}) {
    SCOPED_TRACE(tail);
    Bytes out(20);
    digest(&ctx, m.data() + 128, tail, out.data());
    EXPECT_EQ(hex(out), hex(one_call(m.data(), 128 + tail)));
    EXPECT_EQ(std::memcmp(&ctx, &absorbed, sizeof(ctx)), 0);
  }
}

TEST_P(Sha1, OutputMayOverlayInputAndNoPointersDoNothing) {
  Bytes m(100, 0x61);
  // Taken first, because the next call overwrites the start of the message with its digest.
  const Bytes expected = one_call(m);
  digest(nullptr, m.data(), 100, m.data());
  EXPECT_EQ(hex(m.data(), 20), hex(expected));
  digest(nullptr, m.data(), 100, nullptr);
  digest(nullptr, nullptr, 0, nullptr);
}

TEST_P(Sha1, RandomSplitsMatchOneCall) {
  std::mt19937_64 rng(test_seed());
  for (int round = 0; round < 300; ++round) {
    Bytes m = random_bytes(rng, rng() % 700);
    std::vector<uint32_t> pieces;
    for (int i = rng() % 6; i > 0; --i) pieces.push_back(rng() % 200);
    Bytes split = in_pieces(m, pieces);
    const Bytes whole = one_call(m);
    if (split != whole) {
      std::string sizes;
      for (uint32_t p : pieces) sizes += std::to_string(p) + " ";
      ADD_FAILURE() << "length " << m.size() << " pieces " << sizes << ": " << hex(split) << " vs " << hex(whole);
    }
  }
}

TEST_P(Sha1, MatchesOpenSsl) {
#ifndef TZ_HAVE_OPENSSL
  GTEST_SKIP() << "OpenSSL's libcrypto not found";
#else
  std::mt19937_64 rng(test_seed());
  std::vector<uint32_t> lengths;
  for (uint32_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (int i = 0; i < 200; ++i) lengths.push_back(rng() % 20000);
  for (uint32_t n : lengths) {
    // The spare byte gives room for the shift: with n = 7 the data are bytes 1 to 7 of 8.
    Bytes m = random_bytes(rng, n + 1);
    const uint8_t* data = m.data() + (n & 1);  // every other message at an odd address
    uint8_t theirs[EVP_MAX_MD_SIZE];
    unsigned int theirs_length = 0;
    ASSERT_EQ(EVP_Digest(data, n, theirs, &theirs_length, EVP_sha1(), nullptr), 1);
    ASSERT_EQ(theirs_length, 20u);
    EXPECT_EQ(hex(one_call(data, n)), hex(theirs, 20)) << "length " << n;
    // Split at two random places across three calls.
    const Bytes copy(data, data + n);
    // The modulus n + 1 allows a piece of the full length and avoids dividing by zero at n = 0.
    EXPECT_EQ(hex(in_pieces(copy, {static_cast<uint32_t>(rng() % (n + 1)), static_cast<uint32_t>(rng() % (n + 1))})),
              hex(theirs, 20))
        << "length " << n << " in pieces";
  }
#endif
}

}  // namespace

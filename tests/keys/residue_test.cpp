// What the key objects leave behind: no word of the key, its schedule, the secret data or its
// digest on the stack below the caller or in a vector register, and none in heap they released.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "crypto/crypto.h"
#include "crypto/des/des.h"
#include "crypto/sha1/sha1.h"
#include "keys/crypto_key.h"
#include "keys/message_digest.h"
#include "support/residue.h"
#include "support/seams.h"
#include "support/test_data.h"
#include "tests/crypto/random/entropy_residue.h"
#include "tests/keys/key_test_support.h"

namespace {

using test_data::Bytes;

TEST(KeyResidue, GenerateLeavesNothingOfPoolDigestOrKey) {
  if (auto why = residue::stack_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The same clock from a fresh record gives the same key.
  residue::needles secrets;
  uint8_t expected[24];
  ASSERT_NO_FATAL_FAILURE(entropy_residue::draw(expected, secrets));

  // A key that held bytes already: generate releases them.
  TripleDesKey key(nullptr);
  Bytes previous(24);
  for (std::size_t i = 0; i < previous.size(); ++i) previous[i] = static_cast<uint8_t>(0x91 + 53 * i);
  key_test::hold(key, previous);
  secrets.add("the previous key", previous.data(), previous.size());

  seams::ScriptedClock clock(seams::jittery_clock());
  int status = -1;
  EXPECT_EQ("", residue::left_behind(secrets, [&] { status = key.generate(); }));
  ASSERT_EQ(0, status);
  ASSERT_EQ(0, std::memcmp(key.get_key_bytes(), expected, sizeof expected))
      << "the same clock no longer gives the same key";
}

// Three independent keys from NIST's TECBMMT3 known answers.
const char kKeyHex[] = "a2b5bc67da13dc92cd9d344aa238544a0e1fa79ef76810cd";

struct KeyOperationCase {
  const char* name;
  std::function<int()> call;
};

TEST(KeyResidue, OperationsLeaveNothingOfKeyScheduleDataOrDigest) {
  if (auto why = residue::stack_unavailable(); !why.empty()) GTEST_SKIP() << why;
  ShaDigest sha;
  TripleDesKey key(&sha);
  const Bytes key_bytes = test_data::unhex(kKeyHex);
  key_test::hold(key, key_bytes);
  // Not a multiple of 8, so every operation pads a copy; no zero bytes, so every group counts.
  Bytes data(29);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x3C + 71 * i);
  Bytes padded = data;
  padded.resize(32, 0);

  residue::needles secrets;
  secrets.add("key", key_bytes.data(), key_bytes.size());
  des_schedule schedule;
  des3_schedule(key_bytes.data(), 3, &schedule);
  secrets.add("schedule", schedule.subkeys, sizeof schedule.subkeys);
  crypto_wipe(&schedule, sizeof schedule);
  secrets.add("data", data.data(), data.size());
  uint8_t digest[20];
  sha1_digest(nullptr, padded.data(), static_cast<uint32_t>(padded.size()), digest);
  secrets.add("digest of the padded data", digest, sizeof digest);

  // The results each operation needs, made outside the scans.
  uint32_t n = 0;
  uint8_t* out = nullptr;
  ASSERT_EQ(0, key.encrypt(static_cast<uint32_t>(data.size()), data.data(), &n, &out));
  const Bytes ciphertext(out, out + n);
  std::free(out);
  ASSERT_EQ(0, key.sign(static_cast<uint32_t>(data.size()), data.data(), &n, &out));
  const Bytes signature(out, out + n);
  std::free(out);

  MessageDigest& md = sha;
  const auto length = static_cast<uint32_t>(data.size());
  uint32_t result_length = 0;
  uint8_t* result = nullptr;
  const KeyOperationCase cases[] = {
      {"encrypt", [&] { return key.encrypt(length, data.data(), &result_length, &result); }},
      {"decrypt",
       [&] { return key.decrypt(static_cast<uint32_t>(ciphertext.size()), ciphertext.data(), &result_length, &result); }},
      {"sign", [&] { return key.sign(length, data.data(), &result_length, &result); }},
      {"verify",
       [&] { return key.verify(length, data.data(), static_cast<uint32_t>(signature.size()), signature.data()); }},
      {"digest", [&] { return md.digest(static_cast<uint32_t>(padded.size()), padded.data(), &result_length, &result); }},
      {"digest refused for want of an out-pointer",
       [&] { return md.digest(static_cast<uint32_t>(padded.size()), padded.data(), nullptr, nullptr) == 1 ? 0 : -1; }},
  };
  for (const KeyOperationCase& c : cases) {
    SCOPED_TRACE(c.name);
    int status = -1;
    EXPECT_EQ("", residue::left_behind(secrets, [&] { status = c.call(); }));
    EXPECT_EQ(0, status);
    // Results are the caller's: kept alive through the scan, wiped here.
    crypto_wipe(result, result_length);
    std::free(result);
    result = nullptr;
    result_length = 0;
  }
}

}  // namespace

/*
 * Drives a TripleDesKey through its life: empty, filled by generate or by hold, released, and
 * written out as base64 text. A scripted clock stands in for the time that generate draws on, so
 * good and hopeless clocks can both be played to it. The file tests write into a scratch folder
 * and read the result back, checking text, size and mode. Status 0 means success and 1 failure,
 * and a failed call must leave the held key as it was and create no file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "crypto/random/entropy.h"
#include "keys/crypto_key.h"
#include "support/seams.h"
#include "support/test_files.h"
#include "tests/keys/key_test_support.h"

namespace {

using key_test::hold;
using test_files::ScratchDir;

// Copies the bytes out, so the value outlives a later generate on the same key. The key's length
// must not exceed what its buffer holds, since the copy trusts it.
std::vector<uint8_t> held_bytes(const CryptoKey& key) {
  return std::vector<uint8_t>(key.get_key_bytes(), key.get_key_bytes() + key.get_key_length());
}

TEST(TripleDesKey, StartsEmptyAndGeneratesTwentyFourFreshBytes) {
  TripleDesKey key(nullptr);
  EXPECT_EQ(key.get_key_bytes(), nullptr);
  EXPECT_EQ(key.get_key_length(), 0u);
  EXPECT_EQ(key.get_digest(), nullptr);
  EXPECT_STREQ(key.name(), "3DES");

  seams::ScriptedClock clock(seams::jittery_clock());
  ASSERT_EQ(key.generate(), 0);
  ASSERT_EQ(key.get_key_length(), 24u);
  std::vector<uint8_t> first = held_bytes(key);
  ASSERT_EQ(key.generate(), 0);
  EXPECT_EQ(key.get_key_length(), 24u);
  EXPECT_NE(held_bytes(key), first) << "the pool rolls on, so a second key differs";
}

// Neither clock offers usable jitter: one never steps, the other steps by exactly 1 at each read.
// generate must give up within the read limit, report a single clock error and leave the 0xA5
// bytes in place.
TEST(TripleDesKey, GenerateFailsAfterABoundedWaitAndKeepsTheKey) {
  const std::pair<const char*, std::function<long()>> clocks[] = {
      {"standing still", [] { return 42L; }},
      {"changing at every read", [n = 0L]() mutable { return n++; }},
  };
  for (const auto& [name, script] : clocks) {
    TripleDesKey key(nullptr);
    hold(key, std::vector<uint8_t>(24, 0xA5));
    seams::clear_errors();
    seams::ScriptedClock clock(script);
    EXPECT_EQ(key.generate(), 1) << name;
    EXPECT_EQ(held_bytes(key), std::vector<uint8_t>(24, 0xA5)) << name;
    EXPECT_LE(clock.reads(), uint64_t{ENTROPY_READ_LIMIT} + 2) << name;
    EXPECT_EQ(seams::errors(), std::vector<int>{CRYPTO_ERR_CLOCK}) << name;
  }
}

TEST(CryptoKey, ReleaseKeyEmptiesTheKey) {
  TripleDesKey key(nullptr);
  key.release_key();  // nothing held: nothing released
  hold(key, {1, 2, 3});
  key.release_key();
  EXPECT_EQ(key.get_key_bytes(), nullptr);
  EXPECT_EQ(key.get_key_length(), 0u);
}

// The short keys cover each padding case and both special characters: FF EE splits into 63, 62 and
// 56, which gives "/+4" and one "=".
TEST(KeyFile, HoldsExactlyTheBase64TextOfTheKey) {
  ScratchDir dir;
  // The text buffer is 4 * ((n + 2) / 3) + 1 bytes: the text and its NUL, nothing more.
  const std::pair<std::vector<uint8_t>, std::string> cases[] = {
      {{0xFF}, "/w=="},
      {{0xFF, 0xEE}, "/+4="},
      {{0xFF, 0xEE, 0xDD}, "/+7d"},
      {{0x00, 0x01, 0x02, 0x03}, "AAECAw=="},
  };
  for (const auto& [bytes, text] : cases) {
    TripleDesKey key(nullptr);
    hold(key, bytes);
    ASSERT_EQ(key.write_to_file(dir.file("k").c_str()), 0);
    EXPECT_EQ(test_files::read_file(dir.file("k")), text);
  }

  TripleDesKey key(nullptr);
  seams::ScriptedClock clock(seams::jittery_clock());
  ASSERT_EQ(key.generate(), 0);
  // The old file has 101 bytes, more than the 32 characters of a 24-byte key, so a write that did
  // not truncate would leave a tail of x.
  test_files::write_file(dir.file("old.key"), std::string(100, 'x') + "\n");
  ASSERT_EQ(key.write_to_file(dir.file("old.key").c_str()), 0);
  auto text = test_files::read_file(dir.file("old.key"));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(), 32u);
  EXPECT_EQ(text->find_first_of("=\r\n"), std::string::npos);
  EXPECT_EQ(test_files::base64_decode(*text), held_bytes(key));
}

TEST(KeyFile, NewFileIsPrivateAndAnExistingFileKeepsItsMode) {
  ScratchDir dir;
  TripleDesKey key(nullptr);
  hold(key, std::vector<uint8_t>(24, 7));
  // With the mask cleared, 0600 can only come from write_to_file itself. The mask is restored
  // before the assertion, which would leave the test early on failure.
  mode_t old_mask = umask(0);
  int status = key.write_to_file(dir.file("new.key").c_str());
  umask(old_mask);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(test_files::file_mode(dir.file("new.key")), 0600);

  test_files::write_file(dir.file("shared.key"), "old");
  ASSERT_EQ(chmod(dir.file("shared.key").c_str(), 0640), 0);
  ASSERT_EQ(key.write_to_file(dir.file("shared.key").c_str()), 0);
  EXPECT_EQ(test_files::file_mode(dir.file("shared.key")), 0640);
  EXPECT_EQ(test_files::read_file(dir.file("shared.key"))->size(), 32u);
}

TEST(KeyFile, ReportsEveryFailure) {
  ScratchDir dir;
  TripleDesKey empty(nullptr);
  EXPECT_EQ(empty.write_to_file(dir.file("empty.key").c_str()), 1) << "a key with no bytes";
  EXPECT_FALSE(test_files::exists(dir.file("empty.key")));

  TripleDesKey key(nullptr);
  hold(key, std::vector<uint8_t>(24, 7));
  EXPECT_EQ(key.write_to_file(nullptr), 1);
  EXPECT_EQ(key.write_to_file(dir.file("missing/k.key").c_str()), 1);
  EXPECT_EQ(key.write_to_file(""), 1);
  EXPECT_EQ(key.write_to_file(dir.path().c_str()), 1) << "a folder";
  // Only the close (or an unbuffered write) notices a full disk.
  EXPECT_EQ(key.write_to_file("/dev/full"), 1);
}

// 24 bytes make 8 groups, so 8 * 4 + 1 = 33. At 1610612734 the text reaches 2^31 characters, too
// many for an int. At 3221225470 it reaches 2^32, which would wrap to a size of 1 in 32 bits.
TEST(KeyFile, TextBufferSizeHoldsTheTextAndItsNulOrIsZero) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {1, 5}, {2, 5}, {3, 5}, {4, 9}, {24, 33},
      // The longest text the encoder can count in its int result, 2^31 - 3 characters.
      {1610612733u, 2147483645u},
      {1610612734u, 0},
      // The last size that fits 32 bits, and the first that does not.
      {3221225469u, 0},
      {3221225470u, 0},
      {0xffffffffu, 0},
  };
  for (const auto& [length, size] : cases) EXPECT_EQ(CryptoKey::text_buffer_size(length), size) << length << " bytes";
}

TEST(KeyFile, RefusesAKeyTooLongForItsTextBeforeTouchingIt) {
  // The key claims more bytes than it holds: write_to_file must refuse on the length alone,
  // before it allocates, reads a key byte or opens the file.
  ScratchDir dir;
  for (uint32_t length : {1610612734u, 3221225470u, 0xffffffffu}) {
    TripleDesKey key(nullptr);
    hold(key, std::vector<uint8_t>(24, 7));
    key.set_key_length(length);
    EXPECT_EQ(key.write_to_file(dir.file("long.key").c_str()), 1) << length;
    EXPECT_FALSE(test_files::exists(dir.file("long.key"))) << length;
    // Makes the length match the 24 bytes held before the key is destroyed. The checks above are
    // EXPECTs, which carry on after a failure, so this line is still reached.
    key.set_key_length(24);
  }
}

}  // namespace

// The block engine against the standards' known answers, and its modes, aliasing and errors.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "crypto/crypto.h"
#include "crypto/des/des.h"
#include "support/seams.h"
#include "support/test_data.h"

namespace {

using test_data::Bytes;
using test_data::hex;
using test_data::unhex;

// Checks des_crypt in ECB and CBC mode with one, two and three keys. Known answers are read from a
// vector file into a list, and each is run both in one call and block by block. Other tests build
// keys and inputs in place and cover chaining, null output, empty input and rejected arguments.
// They share a pattern: expand the key into a schedule, run the engine, then compare the output
// and the IV, which the engine overwrites with the next chaining value.
struct Vector {
  std::string section;
  int line;
  Bytes key, iv, in, out;
};

// Reads des.vec: "[section]" headers, then "Key", optional "IV", "In", "Out" per case.
std::vector<Vector> read_vectors() {
  std::vector<Vector> vectors;
  // Kept across entries, so a case inherits any field it does not restate; "Out" completes a case
  // and must come last.
  Vector v;
  for (const test_data::VecEntry& e : test_data::read_vec(TZ_SOURCE_DIR "/tests/crypto/des/des.vec")) {
    Bytes value = unhex(e.value);
    // A new key drops the previous IV, otherwise an ECB case following a CBC case would run as
    // CBC.
    if (e.name == "Key") v.key = value, v.iv.clear();
    else if (e.name == "IV") v.iv = value;
    else if (e.name == "In") v.in = value;
    else if (e.name == "Out") v.section = e.section, v.line = e.line, v.out = value, vectors.push_back(v);
  }
  return vectors;
}

des_schedule schedule_for(const Bytes& key) {
  des_schedule s;
  // The key count comes from the length, so 16 bytes give 2 keys. EXPECT is used because gtest's
  // ASSERT macros cannot return from a function that yields a value.
  EXPECT_NE(des3_schedule(key.data(), static_cast<int>(key.size() / 8), &s), nullptr);
  return s;
}

// Runs des_crypt over a copy of `in`; `iv` (may be empty for ECB) is updated as the engine does.
Bytes crypt(int direction, const des_schedule& s, Bytes& iv, const Bytes& in) {
  Bytes out(in.size());
  des_crypt(direction, &s, iv.empty() ? nullptr : iv.data(), in.data(), out.data(),
            static_cast<uint32_t>(in.size()));
  return out;
}

// Needs at least 8 bytes, since a shorter buffer would put the start iterator before its
// beginning.
Bytes last_block(const Bytes& b) { return Bytes(b.end() - 8, b.end()); }

TEST(DesCrypt, KnownAnswers) {
  std::vector<Vector> vectors = read_vectors();
  ASSERT_GT(vectors.size(), 290u) << "des.vec not found or unreadable";
  std::map<std::string, int> per_section;
  for (const Vector& v : vectors) {
    ++per_section[v.section];
    SCOPED_TRACE("des.vec line " + std::to_string(v.line) + " [" + v.section + "] key " + hex(v.key));
    des_schedule s = schedule_for(v.key);

    Bytes iv = v.iv;
    EXPECT_EQ(hex(crypt(0, s, iv, v.in)), hex(v.out)) << "encrypt " << hex(v.in);
    if (!v.iv.empty()) {
      EXPECT_EQ(hex(iv), hex(last_block(v.out))) << "iv after encrypting";
    }

    iv = v.iv;
    EXPECT_EQ(hex(crypt(1, s, iv, v.out)), hex(v.in)) << "decrypt " << hex(v.out);
    if (!v.iv.empty()) {
      // In CBC the chaining value is the last ciphertext block in both directions, so decrypting
      // is also compared with v.out, its input.
      EXPECT_EQ(hex(iv), hex(last_block(v.out))) << "iv after decrypting";
    }

    // Block by block, carrying the chaining value from call to call, in place.
    Bytes buffer = v.in;
    iv = v.iv;
    for (size_t at = 0; at < buffer.size(); at += 8)
      des_crypt(0, &s, iv.empty() ? nullptr : iv.data(), buffer.data() + at, buffer.data() + at, 8);
    EXPECT_EQ(hex(buffer), hex(v.out)) << "block by block in place";
    iv = v.iv;
    // The buffer now holds ciphertext. Decrypting it in place works only if each ciphertext block
    // is kept before the plaintext overwrites it, because the next block is chained to it.
    for (size_t at = 0; at < buffer.size(); at += 8)
      des_crypt(1, &s, iv.empty() ? nullptr : iv.data(), buffer.data() + at, buffer.data() + at, 8);
    EXPECT_EQ(hex(buffer), hex(v.in)) << "block by block in place, decrypting";
  }
  // The map yields 0 for a section that was never read, so a lost or renamed section fails here
  // instead of passing unnoticed.
  EXPECT_EQ(per_section["DES-ECB vartext"], 64);
  EXPECT_EQ(per_section["DES-ECB varkey"], 56);
  EXPECT_EQ(per_section["DES-ECB subtab"], 19);
}

Bytes test_key(int key_count) {
  // Each key is 16 hex digits, so a count of 2 takes 32 digits, or 16 bytes.
  return unhex(std::string("0123456789abcdef23456789abcdef01456789abcdef0123").substr(0, 16 * key_count));
}

// Triple DES encrypts, decrypts and encrypts again; with equal keys the first two steps cancel and
// leave single DES.
TEST(DesCrypt, EqualKeysGiveSingleDes) {
  Bytes k = unhex("133457799bbcdff1");
  Bytes k3 = k;
  k3.insert(k3.end(), k.begin(), k.end());
  Bytes k2 = k3;
  k3.insert(k3.end(), k.begin(), k.end());
  Bytes in = unhex("0123456789abcdef0011223344556677");
  Bytes none, iv1 = unhex("f0e1d2c3b4a59687"), iv2 = iv1, iv3 = iv1;
  Bytes ecb = crypt(0, schedule_for(k), none, in);
  EXPECT_EQ(hex(ecb.data(), 8), "85e813540f0ab405");
  EXPECT_EQ(hex(crypt(0, schedule_for(k3), none, in)), hex(ecb));
  EXPECT_EQ(hex(crypt(0, schedule_for(k2), none, in)), hex(ecb));
  Bytes cbc = crypt(0, schedule_for(k), iv1, in);
  EXPECT_EQ(hex(crypt(0, schedule_for(k3), iv3, in)), hex(cbc));
  EXPECT_EQ(hex(crypt(0, schedule_for(k2), iv2, in)), hex(cbc));
}

TEST(DesCrypt, EcbRepeatsEqualBlocks) {
  for (int key_count = 1; key_count <= 3; ++key_count) {
    des_schedule s = schedule_for(test_key(key_count));
    Bytes none, out = crypt(0, s, none, unhex("a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5"));
    EXPECT_EQ(hex(out.data(), 8), hex(out.data() + 8, 8)) << "key count " << key_count;
  }
}

TEST(DesCrypt, AnyNonZeroDirectionDecrypts) {
  for (int key_count = 1; key_count <= 3; ++key_count) {
    des_schedule s = schedule_for(test_key(key_count));
    Bytes none, in = unhex("00112233445566778899aabbccddeeff");
    Bytes one = crypt(1, s, none, in);
    EXPECT_EQ(hex(crypt(2, s, none, in)), hex(one)) << "key count " << key_count;
    EXPECT_EQ(hex(crypt(-1, s, none, in)), hex(one)) << "key count " << key_count;
    // Encrypting the result must restore the input, which shows that direction 1 really decrypts
    // and that the three directions do not merely agree.
    EXPECT_EQ(hex(crypt(0, s, none, one)), hex(in)) << "key count " << key_count;
  }
}

TEST(DesCrypt, NullOutputOnlyAdvancesTheChain) {
  des_schedule s = schedule_for(test_key(3));
  Bytes in = unhex("000102030405060708090a0b0c0d0e0f1011121314151617");
  Bytes iv = unhex("fedcba9876543210"), expect_iv = iv;
  Bytes out = crypt(0, s, expect_iv, in);
  // The three blocks are still chained with no output buffer, leaving the last ciphertext block in
  // iv.
  des_crypt(0, &s, iv.data(), in.data(), nullptr, 24);
  EXPECT_EQ(hex(iv), hex(last_block(out)));
  EXPECT_EQ(hex(iv), hex(expect_iv));
}

TEST(DesCrypt, ZeroLengthTouchesNothing) {
  des_schedule s = schedule_for(test_key(2));
  Bytes iv = unhex("0102030405060708");
  uint8_t out[8] = {0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77};
  seams::clear_errors();
  des_crypt(0, &s, iv.data(), out, out, 0);
  // With length 0 even null input and output pointers are accepted without an error.
  des_crypt(1, &s, iv.data(), nullptr, nullptr, 0);
  EXPECT_EQ(hex(iv), "0102030405060708");
  EXPECT_EQ(hex(out, 8), "7777777777777777");
  EXPECT_TRUE(seams::errors().empty());
}

TEST(DesCrypt, RejectsBadLengthAndKeyCountTouchingNothing) {
  des_schedule good = schedule_for(test_key(3));
  des_schedule zero = good, four = good;
  // Only the count is changed and the round keys stay valid, so the count alone can cause the
  // rejection.
  zero.key_count = 0;
  four.key_count = 4;
  struct Case {
    const char* name;
    const des_schedule* s;
    uint32_t length;
  } cases[] = {{"length 12", &good, 12}, {"length 7", &good, 7}, {"length 17", &good, 17},
               {"key count 0", &zero, 16}, {"key count 4", &four, 16}};
  for (const Case& c : cases) {
    // The flag also serves as the direction: 0 encrypts in ECB, 1 decrypts in CBC. The 24-byte
    // buffers exceed every length tried, so a partial write would show up in the fill bytes.
    for (int cbc = 0; cbc < 2; ++cbc) {
      Bytes in(24, 0x11), out(24, 0x22), iv(8, 0x33);
      seams::clear_errors();
      des_crypt(cbc, c.s, cbc ? iv.data() : nullptr, in.data(), out.data(), c.length);
      EXPECT_EQ(seams::errors(), std::vector<int>{CRYPTO_ERR_BAD_INPUT}) << c.name;
      EXPECT_EQ(hex(out), hex(Bytes(24, 0x22))) << c.name;
      EXPECT_EQ(hex(iv), "3333333333333333") << c.name;
    }
  }
}

}  // namespace

// The triple-DES key's cipher and signature operations: padding, key order, statuses, and the
// use of the digest object and of the key's own virtual encrypt and decrypt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "crypto/crypto.h"
#include "crypto/des/des.h"
#include "crypto/des/des_test_support.h"
#include "keys/crypto_key.h"
#include "keys/message_digest.h"
#include "support/test_data.h"
#include "tests/keys/key_test_support.h"

#ifdef TZ_HAVE_OPENSSL
#include <openssl/sha.h>
#endif

namespace {

using test_data::Bytes;
using test_data::hex;
using test_data::unhex;

// Three independent keys from NIST's TECBMMT3 known answers: a2b5.. encrypts 329d86bdf1bc5af4
// to d946c2756d78633f as E(K1) D(K2) E(K3).
const char kKeyHex[] = "a2b5bc67da13dc92cd9d344aa238544a0e1fa79ef76810cd";

// Runs one of the buffer-producing operations and takes its result.
template <typename Op>
int run(Op op, const Bytes& in, Bytes* out) {
  // Both out values start as markers, so a failing operation that stores a length or pointer is
  // caught below. Callers that expect a failure get this check with every call.
  uint32_t length = 0xDEADBEEF;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&length);  // a sentinel no operation hands out
  int status = op(static_cast<uint32_t>(in.size()), in.data(), &length, &bytes);
  if (status == 0) {
    // The result is copied before its buffer is freed. The operation has finished reading its
    // input by now, so a caller may pass the same Bytes as in and out.
    out->assign(bytes, bytes + length);
    std::free(bytes);
  } else {
    EXPECT_EQ(length, 0xDEADBEEFu) << "a length was handed out with status " << status;
    EXPECT_EQ(bytes, reinterpret_cast<uint8_t*>(&length)) << "a buffer was handed out with status " << status;
  }
  return status;
}

// A triple-DES key that holds the known-answer key unless told otherwise, with short wrappers that
// pass Bytes through run. The wrappers call the operations unqualified, so an override in a
// derived key is the one that runs.
struct Key : TripleDesKey {
  explicit Key(MessageDigest* d = nullptr, const Bytes& bytes = unhex(kKeyHex)) : TripleDesKey(d) {
    // Empty bytes skip hold, which leaves the key as its base constructor made it, with no key
    // bytes.
    if (!bytes.empty()) key_test::hold(*this, bytes);
  }
  int enc(const Bytes& in, Bytes* out) {
    return run([this](uint32_t n, const uint8_t* d, uint32_t* ol, uint8_t** ob) { return encrypt(n, d, ol, ob); }, in, out);
  }
  int dec(const Bytes& in, Bytes* out) {
    return run([this](uint32_t n, const uint8_t* d, uint32_t* ol, uint8_t** ob) { return decrypt(n, d, ol, ob); }, in, out);
  }
  int sig(const Bytes& in, Bytes* out) {
    return run([this](uint32_t n, const uint8_t* d, uint32_t* ol, uint8_t** ob) { return sign(n, d, ol, ob); }, in, out);
  }
  int ver(const Bytes& in, const Bytes& s) {
    return verify(static_cast<uint32_t>(in.size()), in.data(), static_cast<uint32_t>(s.size()), s.data());
  }
};

// A digest that records what it was given and answers as scripted.
struct ScriptedDigest : MessageDigest {
  int status = 0;
  // Ten bytes are not a whole number of blocks, so signing this answer also exercises the padding
  // of the digest: 10 bytes become 16.
  Bytes answer = unhex("0102030405060708090a");
  bool null_buffer = false;
  std::vector<Bytes> seen;
  int digest(uint32_t length, const uint8_t* data, uint32_t* out_length, uint8_t** out_bytes) override {
    // The input is copied and recorded before the status is looked at, so failed calls count in
    // seen as well.
    seen.emplace_back(data, data + length);
    if (status != 0) return status;
    *out_length = static_cast<uint32_t>(answer.size());
    *out_bytes = null_buffer ? nullptr : static_cast<uint8_t*>(std::malloc(answer.size() + 1));
    // The one extra byte requested above means that an empty answer still gets a real buffer. That
    // keeps a digest of no bytes distinct from a digest without a buffer.
    if (*out_bytes != nullptr) std::memcpy(*out_bytes, answer.data(), answer.size());
    return 0;
  }
  const char* name() override { return "scripted"; }
};

Bytes padded(Bytes b) {
  // Rounds the size up to a multiple of 8 and fills with zeros: 9 gives 16 / 8 * 8 = 16, while 8
  // stays 8 and 0 stays 0.
  b.resize((b.size() + 7) / 8 * 8, 0);
  return b;
}

TEST(TripleDesOps, EncryptsZeroPaddedDataInEcbWithKeysInOrder) {
  Key key;
  Bytes out;
  ASSERT_EQ(key.enc(unhex("329d86bdf1bc5af4"), &out), 0);
  EXPECT_EQ(hex(out), "d946c2756d78633f");

  for (size_t length : {0, 1, 3, 7, 8, 9, 15, 16, 20, 24, 100}) {
    Bytes in(length);
    // The values wrap past 255 in the longest input, but none of them is zero for these lengths,
    // so zeros in the decrypted text can come only from the padding.
    for (size_t i = 0; i < length; ++i) in[i] = static_cast<uint8_t>(0x5A + 3 * i);
    ASSERT_EQ(key.enc(in, &out), 0) << "length " << length;
    EXPECT_EQ(out.size(), (length + 7) / 8 * 8) << "length " << length;
    Bytes back;
    ASSERT_EQ(key.dec(out, &back), 0) << "length " << length;
    EXPECT_EQ(hex(back), hex(padded(in))) << "length " << length << ": decrypt keeps the padding";
#ifdef TZ_HAVE_OPENSSL
    EXPECT_EQ(hex(out), hex(des_test::openssl_des(true, unhex(kKeyHex), Bytes(), padded(in))))
        << "length " << length << " against OpenSSL des-ede3";
#endif
  }
}

TEST(TripleDesOps, EqualBlocksGiveEqualCiphertext) {
  Key key;
  Bytes out;
  ASSERT_EQ(key.enc(unhex("00112233445566770011223344556677"), &out), 0);
  // Each block is enciphered on its own. Any chaining between blocks would make the two halves
  // differ.
  EXPECT_EQ(hex(out.data(), 8), hex(out.data() + 8, 8));
}

TEST(TripleDesOps, DecryptRefusesPartialBlocks) {
  Key key;
  Bytes out;
  for (size_t length : {1, 7, 9, 20, 23})
    EXPECT_EQ(key.dec(Bytes(length, 0x41), &out), 1) << "length " << length;
}

TEST(TripleDesOps, KeyWithoutItsBytesFails) {
  ScriptedDigest md;
  // With 0 the constructor holds nothing; with 16 the key has bytes, but fewer than the 24 that
  // three DES keys take. A digest is supplied so that sign and verify fail with 1 for the key, not
  // with 2 for a missing digest.
  for (size_t length : {0, 16}) {
    Key key(&md, Bytes(length, 0x33));
    Bytes out;
    EXPECT_EQ(key.enc(unhex("0011223344556677"), &out), 1) << length << " key bytes";
    EXPECT_EQ(key.dec(unhex("0011223344556677"), &out), 1) << length << " key bytes";
    EXPECT_EQ(key.sig(unhex("0011223344556677"), &out), 1) << length << " key bytes";
    EXPECT_EQ(key.ver(unhex("0011223344556677"), Bytes(24, 0)), 1) << length << " key bytes";
    EXPECT_EQ(key.make_schedule(), nullptr) << length << " key bytes";
  }
}

TEST(TripleDesOps, SignAndVerifyWithoutDigestGiveTwo) {
  Key key(nullptr);
  Bytes out;
  EXPECT_EQ(key.sig(unhex("616263"), &out), 2);
  EXPECT_EQ(key.ver(unhex("616263"), Bytes(24, 0)), 2);
  // Both the digest and the key bytes are missing here. The answer is 2 rather than 1, so the
  // missing digest takes precedence.
  Key empty(nullptr, Bytes());
  EXPECT_EQ(empty.sig(unhex("616263"), &out), 2);
}

TEST(TripleDesOps, SignsTheDigestOfThePaddedData) {
  ScriptedDigest md;
  Key key(&md);
  Bytes signature, expect;
  ASSERT_EQ(key.sig(unhex("616263"), &signature), 0);
  ASSERT_EQ(md.seen.size(), 1u);
  EXPECT_EQ(hex(md.seen[0]), "6162630000000000");
  // enc pads the 10-byte answer to 16 just as sign does, so the two ciphertexts can be compared
  // directly.
  ASSERT_EQ(key.enc(md.answer, &expect), 0);
  EXPECT_EQ(hex(signature), hex(expect));
  EXPECT_EQ(key.ver(unhex("616263"), signature), 0);
}

// A key with the SHA digest, and its signature of `data`.
class TripleDesSha : public testing::Test {
 protected:
  // A fatal assertion leaves only this helper, so tests call it inside ASSERT_NO_FATAL_FAILURE to
  // stop as well. The 24 bytes are the 20-byte SHA-1 digest padded to three blocks.
  void sign(const Bytes& message) {
    data = message;
    ASSERT_EQ(key.sig(data, &signature), 0);
    ASSERT_EQ(signature.size(), 24u);
  }

  // Declared before the key, which keeps a pointer to it: members are built in this order and
  // destroyed in reverse, so the digest outlives the key.
  ShaDigest sha;
  Key key{&sha};
  Bytes data, signature;
};

TEST_F(TripleDesSha, SignatureIsEncryptedSha1AndZeros) {
#ifndef TZ_HAVE_OPENSSL
  GTEST_SKIP() << "OpenSSL's libcrypto not found";
#else
  ASSERT_NO_FATAL_FAILURE(sign(unhex("0123456789")));
  Bytes p = padded(data), digest(24, 0), expect;
  // SHA1 fills the first 20 of the 24 bytes, and the last four keep the zeros that signing pads
  // with.
  SHA1(p.data(), p.size(), digest.data());
  ASSERT_EQ(key.enc(digest, &expect), 0);
  EXPECT_EQ(hex(signature), hex(expect));
#endif
}

TEST_F(TripleDesSha, VerifyCases) {
  ASSERT_NO_FATAL_FAILURE(sign(unhex("616263")));
  Bytes longer = signature, flipped = signature;
  longer.insert(longer.end(), 8, 0x99);
  flipped[5] ^= 0x10;
  struct Case {
    const char* name;
    Bytes data, signature;
    int status;
  } cases[] = {
      {"same data", data, signature, 0},
      {"data with a trailing zero pads alike", unhex("61626300"), signature, 0},
      {"an extra block after the signature", data, longer, 0},
      {"signature cut to 16", data, Bytes(signature.begin(), signature.begin() + 16), 1},
      {"signature cut to 8", data, Bytes(signature.begin(), signature.begin() + 8), 1},
      {"signature of 23 bytes", data, Bytes(signature.begin(), signature.begin() + 23), 1},
      {"empty signature", data, Bytes(), 1},
      {"changed message", unhex("616264"), signature, 1},
      {"message one block longer", unhex("61626300000000000000"), signature, 1},
      {"changed signature", data, flipped, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(key.ver(c.data, c.signature), c.status)
        << c.name << ": data " << hex(c.data) << " signature " << hex(c.signature);

  // The other way round: the padded twin's signature verifies the original.
  Bytes twin;
  // Three and four bytes both pad to 6162630000000000, so the digest, and with it the signature,
  // is the same.
  ASSERT_EQ(key.sig(unhex("61626300"), &twin), 0);
  EXPECT_EQ(hex(twin), hex(signature));
}

TEST(TripleDesOps, DigestFailuresFailSignAndVerify) {
  ScriptedDigest md;
  Key key(&md);
  Bytes signature;
  // Made while the digest still works, so verify gets a proper signature below and its failures
  // come from the digest alone.
  ASSERT_EQ(key.sig(unhex("01"), &signature), 0);

  struct Case {
    const char* name;
    int status;
    Bytes answer;
    bool null_buffer;
  } cases[] = {{"digest fails", 1, unhex("0102"), false},
               {"digest of no bytes", 0, Bytes(), false},
               {"digest without a buffer", 0, unhex("0102"), true}};
  for (const Case& c : cases) {
    // The key holds a pointer to md, so these changes take effect at its next sign or verify.
    md.status = c.status;
    md.answer = c.answer;
    md.null_buffer = c.null_buffer;
    Bytes out;
    EXPECT_EQ(key.sig(unhex("01"), &out), 1) << c.name;
    EXPECT_EQ(key.ver(unhex("01"), signature), 1) << c.name;
  }
}

// sign and verify go through the key's own virtual encrypt and decrypt.
struct OverridingKey : Key {
  using Key::Key;
  // No other status in these tests is 7, so getting it back from sign shows that the status of
  // encrypt is passed on unchanged.
  int encrypt_status = 7;
  int decrypt_calls = 0;
  int encrypt(uint32_t, const uint8_t*, uint32_t*, uint8_t**) override { return encrypt_status; }
  int decrypt(uint32_t, const uint8_t*, uint32_t*, uint8_t**) override {
    ++decrypt_calls;
    return 1;
  }
};

TEST(TripleDesOps, SignAndVerifyUseTheVirtualOperations) {
  ScriptedDigest md;
  OverridingKey key(&md);
  Bytes out;
  EXPECT_EQ(key.sig(unhex("01020304"), &out), 7);
  // Sign takes the digest first and then encrypts it, so one digest is seen even though encrypt
  // fails. Verify decrypts first, so the count stays at one below.
  EXPECT_EQ(md.seen.size(), 1u);
  EXPECT_EQ(key.ver(unhex("01020304"), Bytes(24, 0)), 1);
  EXPECT_EQ(key.decrypt_calls, 1);
  EXPECT_EQ(md.seen.size(), 1u) << "no digest after a failed decrypt";
}

TEST(TripleDesOps, ZeroPad) {
  Bytes data = unhex("0102030405060708090a");
  uint32_t length = 0xDEADBEEF;
  uint8_t* copy = data.data();
  // A length that is already a multiple of 8, 0 included, needs no copy: zero_pad returns 0 and
  // leaves both out values alone, so the caller goes on with its own data.
  EXPECT_EQ(TripleDesKey::zero_pad(8, data.data(), &length, &copy), 0);
  EXPECT_EQ(TripleDesKey::zero_pad(0, data.data(), &length, &copy), 0);
  EXPECT_EQ(length, 0xDEADBEEFu);
  EXPECT_EQ(copy, data.data());

  // A result of 1 means that padding was needed. The caller then owns the copy, and must check it
  // for null before use.
  ASSERT_EQ(TripleDesKey::zero_pad(10, data.data(), &length, &copy), 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(hex(copy, length), "0102030405060708090a000000000000");
  std::free(copy);

  // No padded length fits: reported like a failed allocation, and the data is not read.
  ASSERT_EQ(TripleDesKey::zero_pad(0xFFFFFFFDu, data.data(), &length, &copy), 1);
  // 0xFFFFFFFD rounded up to a multiple of 8 is 2^32, one more than a uint32_t can hold. The null
  // copy is what tells this from a successful padding, which also returns 1.
  EXPECT_EQ(copy, nullptr);
  Key key;
  uint32_t out_length = 0;
  uint8_t* out = nullptr;
  EXPECT_EQ(key.encrypt(0xFFFFFFFFu, data.data(), &out_length, &out), 1);
  EXPECT_EQ(out, nullptr);
}

TEST(TripleDesOps, ScheduleAndBufferBodies) {
  Key key;
  // The caller owns the schedule. It has to outlive both lambdas below, which capture only the
  // pointer.
  des_schedule* s = key.make_schedule();
  ASSERT_NE(s, nullptr);
  des_schedule expect;
  des3_schedule(unhex(kKeyHex).data(), 3, &expect);
  EXPECT_EQ(std::memcmp(s, &expect, sizeof expect), 0);

  Bytes in = unhex("329d86bdf1bc5af4"), out;
  auto enc = [s](uint32_t n, const uint8_t* d, uint32_t* ol, uint8_t** ob) {
    return TripleDesKey::des3_encrypt_buffer(s, n, d, ol, ob);
  };
  auto dec = [s](uint32_t n, const uint8_t* d, uint32_t* ol, uint8_t** ob) {
    return TripleDesKey::des3_decrypt_buffer(s, n, d, ol, ob);
  };
  ASSERT_EQ(run(enc, in, &out), 0);
  EXPECT_EQ(hex(out), "d946c2756d78633f");
  ASSERT_EQ(run(dec, out, &out), 0);
  EXPECT_EQ(hex(out), hex(in));
  EXPECT_EQ(run(dec, Bytes(5, 1), &out), 1);
  // The schedule is derived from the key, so it is wiped while the memory is still owned. After
  // the free, enc and dec must not be called again.
  crypto_wipe(s, sizeof *s);
  std::free(s);

  // make_schedule returns null for a key without its bytes, and the buffer function answers a null
  // schedule with status 1 instead of using it.
  auto null_enc = [](uint32_t n, const uint8_t* d, uint32_t* ol, uint8_t** ob) {
    return TripleDesKey::des3_encrypt_buffer(nullptr, n, d, ol, ob);
  };
  EXPECT_EQ(run(null_enc, in, &out), 1);
}

}  // namespace

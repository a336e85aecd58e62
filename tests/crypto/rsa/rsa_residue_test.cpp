// What the private RSA operation, the modulus of a CRT blob and key generation leave behind: no
// word of p, q, dP, dQ, qInv or d, nor of the private operation's result, on the stack below the
// caller, in a vector register, or in heap they released; no table of masks that selects the low
// bits of dP or d.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "crypto/crypto.h"
#include "crypto/rsa/rsa.h"
#include "support/residue.h"
#include "tests/crypto/rsa/rsa_test_support.h"

namespace {

using rsa_test::Bytes;

// The private fields of a blob of kind 16 or 17, and for each exponent the table of one-word masks
// that a last window of five bits selects its entry with (all ones at the index of the exponent's
// low bits, zeros elsewhere), in 32-bit and 64-bit words. A window of other width: add its table.
residue::needles private_fields(const Bytes& blob, int bits) {
  residue::needles secrets;
  const size_t nb = static_cast<size_t>((bits + 7) / 8), pb = static_cast<size_t>((bits + 15) / 16);
  auto add_exponent = [&](const std::string& name, const uint8_t* field, size_t length) {
    secrets.add(name, field, length);
    const unsigned low = field[length - 1] & 31u;
    for (size_t word : {4u, 8u}) {
      std::string table(32 * word, '\0');
      std::memset(&table[low * word], 0xFF, word);
      secrets.add_sequence(name + " window masks (" + std::to_string(8 * word) + "-bit words)", table.data(),
                           table.size());
    }
  };
  if (blob[0] == 16) {
    const char* names[] = {"p", "q", "dP", "dQ", "qInv"};
    for (size_t i = 0; i < 5; ++i) {
      const uint8_t* field = &blob[3 + i * pb];
      if (i == 2 || i == 3)
        add_exponent(names[i], field, pb);
      else
        secrets.add(names[i], field, pb);
    }
  } else {
    add_exponent("d", &blob[3 + nb], nb);
  }
  return secrets;
}

TEST(RsaResidue, TransformLeavesNothingOfTheKeyOrResult) {
  if (auto why = residue::stack_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // 2048 bits: the CRT form runs the AVX-512 IFMA powers where the processor has them.
  for (int bits : {1024, 2048}) {
    const rsa_test::Key& key = rsa_test::key(bits);
    for (const Bytes* blob : {&key.crt, &key.plain}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, kind " << int{(*blob)[0]});
      const size_t nb = static_cast<size_t>(bits / 8);
      Bytes block(nb);
      for (size_t i = 0; i < nb; ++i) block[i] = static_cast<uint8_t>(0x5A + 37 * i);
      block[0] = 0x01;  // below n
      Bytes expected = block;
      ASSERT_EQ(static_cast<int>(nb), rsa_transform(blob->data(), expected.data()));
      residue::needles secrets = private_fields(*blob, bits);
      secrets.add("result", expected.data(), expected.size());

      Bytes data = block;
      int written = 0;
      EXPECT_EQ("", residue::left_behind(secrets, [&] { written = rsa_transform(blob->data(), data.data()); }));
      EXPECT_EQ(static_cast<int>(nb), written);
      EXPECT_EQ(expected, data);
    }
  }
}

TEST(RsaResidue, ModulusLeavesNothingOfTheKey) {
  if (auto why = residue::stack_unavailable(); !why.empty()) GTEST_SKIP() << why;
  for (int bits : {1024, 2048}) {
    SCOPED_TRACE(testing::Message() << bits << " bits");
    const rsa_test::Key& key = rsa_test::key(bits);
    const residue::needles secrets = private_fields(key.crt, bits);
    const size_t nb = static_cast<size_t>(bits / 8);
    Bytes n(nb), pub(key.pub.size());
    int written = 0;
    uint8_t* made = nullptr;
    EXPECT_EQ("", residue::left_behind(secrets, [&] { written = rsa_blob_modulus(key.crt.data(), n.data()); }));
    EXPECT_EQ("", residue::left_behind(secrets, [&] {
                made = rsa_public_blob(key.crt.data(), rsa_exponent_65537, pub.data());
              }));
    EXPECT_EQ(static_cast<int>(nb), written);
    EXPECT_EQ(Bytes(key.pub.begin() + 3, key.pub.begin() + 3 + static_cast<long>(nb)), n);
    EXPECT_EQ(pub.data(), made);
    EXPECT_EQ(key.pub, pub);
  }
}

TEST(RsaResidue, GenerateLeavesNothingOfTheKey) {
  if (auto why = residue::stack_unavailable(); !why.empty()) GTEST_SKIP() << why;
  for (int kind : {16, 17}) {
    SCOPED_TRACE(testing::Message() << "kind " << kind);
    rsa_test::ByteStream twin(rsa_test::run_seed());
    const Bytes expected = rsa_test::generate(512, kind, rsa_exponent_65537, twin);
    ASSERT_FALSE(expected.empty());
    const residue::needles secrets = private_fields(expected, 512);

    rsa_test::ByteStream stream(rsa_test::run_seed());
    rsa_test::use_stream(&stream);
    Bytes blob(expected.size());
    uint8_t* made = nullptr;
    EXPECT_EQ("", residue::left_behind(secrets, [&] {
                made = rsa_generate(512, kind, rsa_exponent_65537, blob.data(), rsa_test::stream_byte);
              }));
    rsa_test::use_stream(nullptr);
    EXPECT_EQ(blob.data(), made);
    EXPECT_EQ(expected, blob);
    crypto_wipe(blob.data(), blob.size());
  }
}

}  // namespace

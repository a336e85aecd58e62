/*
 * Tests the base64 encoder, the loading of message catalogs and the one-line error records through
 * the libraries' public calls. The encoder is held against fixed vectors, a separate decoder and,
 * where it is available, OpenSSL, mostly through one helper that sizes the buffer exactly. The
 * catalog and record tests first point NLSPATH at a folder, since qelmsg_init must succeed before
 * they use tz_qel_svc_handle.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tzqel_proxy/tzqel_proxy.h"
#include "tzsvcutl/tzsvcutl.h"
#include "support/test_files.h"

#ifdef TZ_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

std::string encode(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus the terminator: 4 bytes give 4 *
  // (6 / 3) + 1 = 9. The returned count leaves the terminator out, here 8.
  std::vector<char> text(4 * ((bytes.size() + 2) / 3) + 1, '#');
  int n = qel_mime64_encode(reinterpret_cast<const uint8_t*>(bytes.data()),
                            static_cast<uint32_t>(bytes.size()), text.data(),
                            static_cast<uint32_t>(text.size()));
  EXPECT_EQ(n, static_cast<int>(text.size()) - 1);
  return std::string(text.data());
}

// RFC 4648 section 10.
TEST(Mime64, StandardVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, text] : cases) EXPECT_EQ(encode(plain), text) << "input " << plain;
}

TEST(Mime64, AllByteValuesRoundTrip) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(255 - i));
  auto decoded = test_files::base64_decode(encode(bytes));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes);
}

TEST(Mime64, NeverWritesPastTheGivenSize) {
  const uint8_t data[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  for (uint32_t length : {1u, 2u, 3u, 4u, 24u}) {
    const uint32_t needed = 4 * ((length + 2) / 3) + 1;
    // Each size short of the need must be refused: 4 bytes need 9, so 0 to 8 are tried. The 8
    // spare bytes of the buffer show a write past the end.
    for (uint32_t size = 0; size < needed; ++size) {
      std::vector<char> buffer(needed + 8, '#');
      EXPECT_EQ(qel_mime64_encode(data, length, buffer.data(), size), -1) << length << " in " << size;
      // With size 0 not even the first byte may change; with a larger one the refusal leaves an
      // empty string and touches nothing after it.
      for (uint32_t i = size == 0 ? 0 : 1; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], '#') << "byte " << i << " written for " << length << " in " << size;
      if (size > 0) {
        EXPECT_EQ(buffer[0], '\0');
      }
    }
    std::vector<char> exact(needed + 8, '#');
    EXPECT_EQ(qel_mime64_encode(data, length, exact.data(), needed), static_cast<int>(needed - 1));
    EXPECT_EQ(exact[needed - 1], '\0');
    EXPECT_EQ(exact[needed], '#');
  }
}

TEST(Mime64, RefusesATextLongerThanItsResultCanCount) {
  // 1,610,612,734 bytes make 2^31 characters; the refusal comes before any byte is read or
  // written, so small buffers stand in for the large ones the sizes describe.
  const uint8_t data[1] = {0};
  // For the first length 4 * ((n + 2) / 3) is 2^31, one more than a 32-bit int holds; for the
  // second, n + 2 wraps to 1 in 32 bits, which would make the text look empty.
  for (uint32_t length : {1610612734u, 0xFFFFFFFFu}) {
    char text[2] = {'#', '#'};
    EXPECT_EQ(qel_mime64_encode(data, length, text, 0xFFFFFFFFu), -1) << length;
    EXPECT_EQ(text[0], '#') << length;
  }
}

TEST(Mime64, MatchesOpenSsl) {
#ifndef TZ_HAVE_OPENSSL
  GTEST_SKIP() << "OpenSSL's libcrypto is not available as an oracle";
#else
  // The fixed seed gives the same bytes in every run, so a failing length can be met again;
  // lengths lie between 0 and 99.
  std::mt19937 random(20261216);
  for (int trial = 0; trial < 300; ++trial) {
    std::string bytes(random() % 100, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    std::vector<unsigned char> expected(4 * ((bytes.size() + 2) / 3) + 1);
    EVP_EncodeBlock(expected.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
    ASSERT_EQ(encode(bytes), reinterpret_cast<const char*>(expected.data())) << "length " << bytes.size();
  }
#endif
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object; the old value is
  // copied because setenv may invalidate what getenv returned.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_.empty()) unsetenv(name_);
    else setenv(name_, old_.c_str(), 1);
  }

 private:
  const char* name_;
  std::string old_;
};

TEST(MessageCatalog, LoadsThroughNlspathAndFailsOnAnEmptyFolder) {
  test_files::ScratchDir empty;
  {
    ScopedEnv nlspath("NLSPATH", empty.path() + "/%N.cat");
    EXPECT_EQ(qelmsg_init("tzqel-cdsso-key-gen"), 0);
  }
  {
    ScopedEnv nlspath("NLSPATH", std::string(TZ_CATALOG_DIR) + "/%N.cat");
    EXPECT_NE(qelmsg_init("tzqel-cdsso-key-gen"), 0);
    ASSERT_NE(tz_qel_svc_handle, nullptr);
    EXPECT_STREQ(tz_qel_svc_handle->component, "tzqel-cdsso-key-gen");
    EXPECT_EQ(qelmsg_init("no-such-component"), 0);
    // %N stands for the name as given, so this one would lead out of the catalog folder; it must
    // not load.
    EXPECT_EQ(qelmsg_init("../tzqel-cdsso-key-gen"), 0);
  }
}

TEST(Serviceability, RecordsOneLineWithNumberSeverityAndInsert) {
  ScopedEnv nlspath("NLSPATH", std::string(TZ_CATALOG_DIR) + "/%N.cat");
  ASSERT_NE(qelmsg_init("tzqel-cdsso-key-gen"), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(tz_svc_printf_withfile(tz_qel_svc_handle, "f", 1, "%s", 12, TZ_SVC_ERROR, 0x35F022E4u,
                                   "dir/new\nline.key"),
            0);
  std::string line = testing::internal::GetCapturedStderr();
  EXPECT_NE(line.find(" tzqel-cdsso-key-gen 0x35F022E4 ERROR: "), std::string::npos) << line;
  EXPECT_NE(line.find("\"dir/new\\x0aline.key\" could not be created or written"), std::string::npos) << line;
  // On an empty line find gives npos, which equals size() - 1 wrapped round, so the next check
  // alone would pass.
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;

  // A number the catalog has no text for still gives the number and the insert.
  testing::internal::CaptureStderr();
  tz_svc_printf_withfile(tz_qel_svc_handle, "f", 1, "%s %d", 12, TZ_SVC_WARNING, 7u, "x.key", -3);
  line = testing::internal::GetCapturedStderr();
  EXPECT_NE(line.find("0x00000007 WARNING: "), std::string::npos) << line;
  EXPECT_NE(line.find("\"x.key\" \"-3\""), std::string::npos) << line;
}

}  // namespace

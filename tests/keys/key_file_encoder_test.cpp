// The key file writer with an encoder that misbehaves. This program defines qel_mime64_encode
// itself, so the writer calls this one and not the proxy library's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "keys/crypto_key.h"
#include "support/test_files.h"
#include "tests/keys/key_test_support.h"
#include "tzqel_proxy/tzqel_proxy.h"

namespace {

// What the encoder writes into the text and what it returns.
std::string script_text;
int script_result = 0;
uint32_t given_text_size = 0;

}  // namespace

extern "C" int qel_mime64_encode(const uint8_t*, uint32_t, char* text, uint32_t text_size) {
  given_text_size = text_size;
  std::strncpy(text, script_text.c_str(), text_size);
  text[text_size - 1] = '\0';
  return script_result;
}

namespace {

using test_files::ScratchDir;

TEST(KeyFile, WritesOnlyAWholeTextThatTheEncoderVouchesFor) {
  struct Case {
    const char* name;
    std::string text;
    int result;
    int status;
  } cases[] = {
      {"the encoder refuses", "", -1, 1},
      {"the encoder gives a short text", "AAECAw", 6, 1},
      {"the encoder counts short", "AAECAw==", 6, 1},
      {"the encoder counts long", "AAECAw==", 9, 1},
      {"the text is shorter than its count", "AAECAw", 8, 1},
      {"the whole text", "AAECAw==", 8, 0},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    TripleDesKey key(nullptr);
    key_test::hold(key, {0, 1, 2, 3});
    script_text = c.text;
    script_result = c.result;
    EXPECT_EQ(key.write_to_file(dir.file("k.key").c_str()), c.status) << c.name;
    EXPECT_EQ(given_text_size, 9u) << c.name;
    if (c.status == 0) {
      EXPECT_EQ(test_files::read_file(dir.file("k.key")), c.text) << c.name;
    } else {
      EXPECT_FALSE(test_files::exists(dir.file("k.key"))) << c.name << ": no file is opened";
    }
  }
}

}  // namespace

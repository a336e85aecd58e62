// The checked-in tables are exactly what the generator prints from the standard's tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs the generator as a child process and compares all it prints, byte for byte, with the table
// file in the source tree, so a change to only one of them fails.
TEST(DesTables, CheckedInFileMatchesGenerator) {
  std::ifstream file(TZ_SOURCE_DIR "/crypto/des/des_tables.cpp", std::ios::binary);
  ASSERT_TRUE(file) << "cannot read crypto/des/des_tables.cpp";
  std::stringstream checked_in;
  checked_in << file.rdbuf();

  FILE* pipe = popen("\"" DES_TABLES_GEN "\"", "r");
  ASSERT_NE(pipe, nullptr) << "cannot run " DES_TABLES_GEN;
  std::string generated;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) generated.append(buf, n);
  // The exit status is checked before the comparison, so output cut short by a failing generator
  // is not reported as a difference in the tables.
  ASSERT_EQ(pclose(pipe), 0) << DES_TABLES_GEN " failed";

  std::string expect = checked_in.str();
  size_t at = 0;
  while (at < expect.size() && at < generated.size() && expect[at] == generated[at]) ++at;
  size_t line = 1 + static_cast<size_t>(std::count(expect.begin(), expect.begin() + at, '\n'));
  EXPECT_EQ(generated, expect) << "first difference at byte " << at << ", line " << line
                               << "; regenerate with: des_tables_gen > crypto/des/des_tables.cpp";
}

}  // namespace

// Small helpers the key-file tests share: a scratch folder, whole-file reads and base64 decoding.
#ifndef TZ_TESTS_SUPPORT_TEST_FILES_H
#define TZ_TESTS_SUPPORT_TEST_FILES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_files {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::optional<std::string> read_file(const std::string& path);
void write_file(const std::string& path, const std::string& contents);
// Permission bits of `path`, or -1.
int file_mode(const std::string& path);
bool exists(const std::string& path);

// Strict RFC 2045 base64 (no line breaks): nullopt for anything else.
std::optional<std::vector<uint8_t>> base64_decode(const std::string& text);

}  // namespace test_files

#endif

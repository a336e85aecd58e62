/*
 * Gives tests a temporary folder, access to files by path, and a base64 decoder. A ScratchDir owns
 * its folder, so paths from file() are good only while it lives. The other functions keep no
 * state; those that read or decode report failure in what they return.
 */
#include "support/test_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_files {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tz-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer that ends in a zero
  // byte.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

ScratchDir::~ScratchDir() {
  // With an error code remove_all reports a failed removal there rather than throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void write_file(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

int file_mode(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return -1;
  // The mask keeps the set-user-ID, set-group-ID and sticky bits as well as the nine permission
  // bits.
  return static_cast<int>(info.st_mode & 07777);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::optional<std::vector<uint8_t>> base64_decode(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    uint32_t group = 0;
    int pads = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      std::size_t value = alphabet.find(c);
      // Padding counts only in the last two places of the last group; a letter after it is refused
      // below, as in "QQ=A".
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++pads;
        value = 0;
      } else if (value == std::string::npos || pads != 0) {
        return std::nullopt;
      }
      group = group << 6 | static_cast<uint32_t>(value);
    }
    // Four 6-bit values make 24 bits, and each pad drops a byte: "TQ==" is 19 and 16, group
    // 0x4D0000, so only 0x4D is kept.
    bytes.push_back(static_cast<uint8_t>(group >> 16));
    if (pads < 2) bytes.push_back(static_cast<uint8_t>(group >> 8));
    if (pads < 1) bytes.push_back(static_cast<uint8_t>(group));
  }
  return bytes;
}

}  // namespace test_files

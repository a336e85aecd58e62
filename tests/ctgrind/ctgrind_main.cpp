// ctgrind_check --list      the cases, one a line: name, then "leaks" for those expected to leak
// ctgrind_check NAME        runs one case (under valgrind, from scripts/ctgrind)
#include <cstdio>
#include <cstring>
#include <vector>

#include "ctgrind.h"

namespace {
std::vector<ctgrind::test_case>& cases() {
  static std::vector<ctgrind::test_case> all;
  return all;
}
ctgrind::declassified counted{0, 0};
}  // namespace

// Replaces the library's seam: counts, and asks memcheck whether any bit of the value was secret.
void tz_ct_declassifying(const void* value, std::size_t bytes) {
  ++counted.values;
  unsigned char bits[16] = {};
  if (bytes > sizeof bits || VALGRIND_GET_VBITS(value, bits, bytes) != 1) return;
  for (std::size_t i = 0; i < bytes; ++i)
    if (bits[i] != 0) {
      ++counted.secret;
      return;
    }
}

ctgrind::declassified ctgrind::declassified_so_far() { return counted; }

int ctgrind::add(const test_case& c) {
  cases().push_back(c);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const ctgrind::test_case& c : cases()) std::printf("%s%s\n", c.name, c.leaks ? " leaks" : "");
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: ctgrind_check --list | NAME\n");
    return 2;
  }
  for (const ctgrind::test_case& c : cases()) {
    if (std::strcmp(c.name, argv[1]) != 0) continue;
    c.run();
    return 0;
  }
  std::fprintf(stderr, "ctgrind_check: no case %s\n", argv[1]);
  return 2;
}

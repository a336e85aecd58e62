/*
 * Turns one command-line argument into a key file. The catalog loads first, so that later failures
 * can be reported through it; then the arguments are checked, and the key is generated and
 * written. The result stays 1 until the write returns 0.
 */
#include "cdsso_key_gen/cdsso_key_gen.h"

#include <cstdio>
#include <cstring>

#include "keys/crypto_key.h"
#include "tzqel_proxy/tzqel_proxy.h"

namespace {

const char kComponent[] = "tzqel-cdsso-key-gen";

// The record names this source position, as the serviceability library expects of its callers.
const char kSourceFile[] = "cdsso_key_gen/cdsso_key_gen";
constexpr int kSourceLine = 104;
constexpr int kMessageSet = 12;

void usage() { std::printf("Usage: tzqel-cdsso-key-gen <file name>\n"); }

}  // namespace

int cdsso_key_gen(int argc, char** argv) {
  int result = 1;
  // Zero means failure here, unlike the key calls below, where zero is success.
  if (qelmsg_init(kComponent) == 0) {
    std::fprintf(stderr, "INTERNAL ERROR: Could not load message catalog");
    return result;
  }
  if (argc != 2 || argv == nullptr || argv[1] == nullptr || std::strcmp(argv[1], "-?") == 0) {
    usage();
    return result;
  }
  const char* file_name = argv[1];

  TripleDesKey key(nullptr);
  int status = key.generate();
  if (status == 0) status = key.write_to_file(file_name);
  if (status == 0) {
    result = 0;
  } else {
    tz_svc_printf_withfile(tz_qel_svc_handle, kSourceFile, kSourceLine, "%s", kMessageSet,
                           TZ_SVC_ERROR, CDSSO_KEY_FILE_FAILED, file_name);
  }
  return result;
}

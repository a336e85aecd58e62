// DES and triple DES over secret keys, data and initial vectors: every mode and direction, one
// to three keys, lengths that meet single blocks, groups and slices, on each path valgrind can
// run (it has no AVX-512). The paths' results are compared with each other once revealed. And
// one case that looks up the standard's merged S-box table by a secret, as a table-driven DES
// does, which the check must flag.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "crypto/des/des.h"
#include "crypto/des/des_internal.h"
#include "ctgrind.h"

namespace {

using des_internal::des_path;

constexpr uint32_t kMaxBytes = 8 * 64;

struct Secrets {
  uint8_t key[24], iv[8], data[kMaxBytes];
};

// The same secrets every time, marked secret.
void make_secrets(Secrets& s) {
  ctgrind::bytes_source source{16};
  source.fill(s.key, sizeof s.key);
  source.fill(s.iv, sizeof s.iv);
  source.fill(s.data, sizeof s.data);
  ctgrind::secret(&s, sizeof s);
}

// Everything one path makes of the same secrets, revealed.
struct Results {
  uint8_t out[3][2][2][4][kMaxBytes];  // keys, CBC, decrypting, length
  uint8_t iv[3][2][2][4][8];
};

void run_path(des_path path, Results& results) {
  Secrets s;
  make_secrets(s);
  for (int count = 1; count <= 3; ++count) {
    des_schedule schedule;
    des_internal::schedule(path, s.key, count, &schedule);
    for (int cbc = 0; cbc < 2; ++cbc)
      for (int direction = 0; direction < 2; ++direction) {
        int n = 0;
        for (uint32_t blocks : {1u, 4u, 5u, 64u}) {
          uint8_t chain[8];
          std::memcpy(chain, s.iv, 8);
          uint8_t* out = results.out[count - 1][cbc][direction][n];
          des_internal::crypt(path, direction, &schedule, cbc ? chain : nullptr, s.data, out, 8 * blocks);
          ctgrind::reveal(out, 8 * blocks);
          std::memcpy(results.iv[count - 1][cbc][direction][n], chain, 8);
          ctgrind::reveal(results.iv[count - 1][cbc][direction][n], 8);
          ++n;
        }
      }
  }
}

void check_path(des_path path) {
  if (des_internal::resolve(path) != path) {
    std::fprintf(stderr, "ctgrind: this processor lacks the path; nothing to check\n");
    return;
  }
  static Results ours, portable;
  std::memset(&ours, 0, sizeof ours);
  std::memset(&portable, 0, sizeof portable);
  run_path(path, ours);
  if (path == des_path::portable) return;
  run_path(des_path::portable, portable);
  ctgrind::expect(std::memcmp(&ours, &portable, sizeof ours) == 0, "the path differs from the portable one");
}

}  // namespace

TZ_CTGRIND_CASE(des_portable, false) { check_path(des_path::portable); }

TZ_CTGRIND_CASE(des_avx2, false) { check_path(des_path::avx2); }

// The public entry points pick their path themselves.
TZ_CTGRIND_CASE(des_automatic, false) {
  Secrets s;
  make_secrets(s);
  uint8_t out[kMaxBytes];
  des_schedule* schedule = des3_schedule(s.key, 3, nullptr);
  des_crypt(0, schedule, s.iv, s.data, out, sizeof out);
  des_crypt(1, schedule, nullptr, s.data, out, sizeof out);
  ctgrind::reveal(out, sizeof out);
  std::free(schedule);
}

TZ_CTGRIND_CASE(leak_des_table, true) {
  ctgrind::bytes_source source{18};
  uint8_t data[8];
  source.fill(data, sizeof data);
  ctgrind::secret(data, sizeof data);
  uint32_t f = 0;
  for (int box = 0; box < 8; ++box) f |= des_sp[box][data[box] & 0x3F];
  ctgrind::reveal(&f, sizeof f);
}

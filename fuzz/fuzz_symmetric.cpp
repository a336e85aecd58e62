// DES and triple DES (every engine path), SHA-1 (both compression paths) and MD5: round trips,
// every way of calling them agreeing with the others, and OpenSSL.
//
// Input: a selector byte (0 DES, 1 SHA-1, 2 MD5, modulo 3), then
//   DES:     key count byte (1 to 3, modulo 3), mode byte (bit 0 CBC, bit 1 a length that is not
//            a multiple of 8, which must be refused), split byte, the keys, the IV, the data;
//   digests: two split bytes, an alignment byte, the message.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "crypto/crypto.h"
#include "crypto/des/des.h"
#include "crypto/des/des_internal.h"
#include "crypto/random/md5.h"
#include "crypto/sha1/sha1.h"
#include "crypto/sha1/sha1_internal.h"
#include "fuzz/fuzz_support.h"

#ifdef TZ_HAVE_OPENSSL
// Before any OpenSSL header: it asks them to keep quiet about the deprecated DES interface.
#include "crypto/des/des_test_support.h"

#include <openssl/evp.h>
#endif

namespace {

using fuzz::Bytes;
using fuzz::hex;

Bytes des(const des_schedule& s, int direction, const Bytes& iv, const Bytes& in) {
  Bytes out(in.size()), chain = iv;
  des_crypt(direction, &s, chain.empty() ? nullptr : chain.data(), in.data(), out.data(),
            static_cast<uint32_t>(in.size()));
  return out;
}

// Round trips, every way of calling agreeing, and OpenSSL, with the schedule s of `key`.
void check_des_record(const des_schedule& s, int count, bool cbc, uint8_t mode, size_t split_byte, const Bytes& key,
                      const Bytes& iv, Bytes data, const std::function<std::string()>& context) {
  if ((mode & 2) != 0 && data.size() % 8 != 0) {
    // Refused, and nothing written: neither the output nor the chaining value.
    Bytes out(data.size(), 0x5A), chain = iv;
    fuzz::clear_errors();
    des_crypt(0, &s, cbc ? chain.data() : nullptr, data.data(), out.data(), static_cast<uint32_t>(data.size()));
    FUZZ_CHECK(fuzz::only_error() == CRYPTO_ERR_BAD_INPUT && out == Bytes(data.size(), 0x5A) && chain == iv,
               "a ragged length was not refused\n" + context());
    return;
  }
  data.resize(data.size() / 8 * 8);
  const Bytes cipher = des(s, 0, iv, data);
  FUZZ_CHECK(des(s, 1, iv, cipher) == data, "no round trip\n" + context());

  // Every path, schedule and engine, agrees with the automatic one; paths the processor lacks
  // fall back and agree trivially.
  using des_internal::des_path;
  for (des_path path : {des_path::portable, des_path::avx2, des_path::avx512}) {
    const std::string name = " on path " + std::to_string(static_cast<int>(path)) + "\n";
    des_schedule p;
    des_internal::schedule(path, key.data(), count, &p);
    FUZZ_CHECK(std::memcmp(&p, &s, des_schedule_size(count)) == 0, "the schedule differs" + name + context());
    for (int direction = 0; direction <= 1; ++direction) {
      Bytes out(data.size()), chain = iv;
      const Bytes& in = direction == 0 ? data : cipher;
      des_internal::crypt(path, direction, &p, cbc ? chain.data() : nullptr, in.data(), out.data(),
                          static_cast<uint32_t>(data.size()));
      FUZZ_CHECK(out == (direction == 0 ? cipher : data), "direction " + std::to_string(direction) + name + context());
      if (cbc && !data.empty())
        FUZZ_CHECK(chain == Bytes(cipher.end() - 8, cipher.end()), "the chaining value" + name + context());
    }
  }

  // In place, split at a block boundary into two calls that carry the chain.
  const size_t split = data.empty() ? 0 : 8 * (split_byte % (data.size() / 8 + 1));
  for (int direction = 0; direction <= 1; ++direction) {
    Bytes buffer = direction == 0 ? data : cipher, chain = iv;
    uint8_t* v = cbc ? chain.data() : nullptr;
    des_crypt(direction, &s, v, buffer.data(), buffer.data(), static_cast<uint32_t>(split));
    des_crypt(direction, &s, v, buffer.data() + split, buffer.data() + split,
              static_cast<uint32_t>(buffer.size() - split));
    FUZZ_CHECK(
        buffer == (direction == 0 ? cipher : data),
        "in place, split at " + std::to_string(split) + ", direction " + std::to_string(direction) + "\n" + context());
    if (cbc && !data.empty())
      FUZZ_CHECK(chain == Bytes(cipher.end() - 8, cipher.end()), "the chaining value afterwards\n" + context());
  }

  // K1 K2 K1 as three keys is the two-key form; three equal keys are single DES.
  if (count == 2) {
    Bytes three = key;
    three.insert(three.end(), key.begin(), key.begin() + 8);
    des_schedule s3;
    des3_schedule(three.data(), 3, &s3);
    FUZZ_CHECK(des(s3, 0, iv, data) == cipher, "K1 K2 K1 differs from two keys\n" + context());
  }
  if (count == 1) {
    Bytes three = key;
    for (int i = 0; i < 2; ++i) three.insert(three.end(), key.begin(), key.end());
    des_schedule s3;
    des3_schedule(three.data(), 3, &s3);
    FUZZ_CHECK(des(s3, 0, iv, data) == cipher, "three equal keys differ from single DES\n" + context());
  }
#ifdef TZ_HAVE_OPENSSL
  FUZZ_CHECK(des_test::openssl_des(true, key, iv, data) == cipher,
             "OpenSSL enciphers to " + hex(des_test::openssl_des(true, key, iv, data)) + "\n" + context());
#endif
}

void check_des(fuzz::Input& in) {
  const int count = 1 + in.byte() % 3;
  const uint8_t mode = in.byte();
  const size_t split_byte = in.byte();
  const Bytes key = in.bytes(8 * static_cast<size_t>(count));
  if (key.size() != 8 * static_cast<size_t>(count)) return;
  const bool cbc = (mode & 1) != 0;
  const Bytes iv = cbc ? in.bytes(8) : Bytes();
  if (iv.size() != (cbc ? 8u : 0u)) return;
  const Bytes data = in.rest();
  const auto context = [&] { return "keys " + hex(key) + " iv " + hex(iv) + " data " + hex(data); };
  // The record from malloc, of exactly the size of its keys, so that the sanitizer sees any read
  // past them.
  des_schedule* record = des3_schedule(key.data(), count, nullptr);
  FUZZ_CHECK(record != nullptr, context());
  const des_schedule& s = *record;
  check_des_record(s, count, cbc, mode, split_byte, key, iv, data, context);
  crypto_wipe(record, 4 + 128 * static_cast<size_t>(count));
  std::free(record);
}

// One digest family: its context, its routine and its size, and OpenSSL's.
template <typename Context>
struct Digest {
  Context* (*init)(Context*);
  void (*digest)(Context*, const uint8_t*, uint32_t, uint8_t*);
  // The family's portable path, where it has another one; else null.
  void (*portable)(Context*, const uint8_t*, uint32_t, uint8_t*);
  size_t size;
  const char* name;
#ifdef TZ_HAVE_OPENSSL
  const EVP_MD* (*openssl)();
#endif
};

template <typename Context>
void check_digest(const Digest<Context>& d, fuzz::Input& in) {
  const size_t split1 = in.byte(), split2 = in.byte();
  const size_t offset = in.byte() % 8;
  const Bytes message = in.rest();
  const auto n = static_cast<uint32_t>(message.size());
  const auto context = [&] { return std::string(d.name) + " of " + hex(message); };

  // At an odd address when the offset says so.
  Bytes shifted(offset + message.size() + 1);
  if (!message.empty()) std::memcpy(shifted.data() + offset, message.data(), message.size());
  const uint8_t* at = shifted.data() + offset;
  uint8_t once[20] = {};
  d.digest(nullptr, at, n, once);
  if (d.portable != nullptr) {
    uint8_t plain[20] = {};
    d.portable(nullptr, at, n, plain);
    FUZZ_CHECK(std::memcmp(plain, once, d.size) == 0,
               context() + ": " + hex(once, d.size) + ", portable path " + hex(plain, d.size));
  }

  // Absorbed in two calls of whole blocks, the second re-passing what the first left over, then
  // finished with the tail: twice, since finishing leaves the context unchanged.
  Context c;
  FUZZ_CHECK(d.init(&c) == &c, context());
  const size_t first = split1 * 16 < message.size() ? split1 * 16 : message.size();
  d.digest(&c, at, static_cast<uint32_t>(first), nullptr);
  const size_t taken = first / 64 * 64;
  const size_t rest = message.size() - taken;
  const size_t second = split2 * 16 < rest ? split2 * 16 : rest;
  d.digest(&c, at + taken, static_cast<uint32_t>(second), nullptr);
  const size_t absorbed = taken + second / 64 * 64;
  FUZZ_CHECK(c.byte_count == absorbed, context() + ": counted " + std::to_string(c.byte_count));
  for (int twice = 0; twice < 2; ++twice) {
    uint8_t finished[20] = {};
    d.digest(&c, at + absorbed, static_cast<uint32_t>(message.size() - absorbed), finished);
    FUZZ_CHECK(std::memcmp(finished, once, d.size) == 0, context() + " split at " + std::to_string(first) + " and " +
                                                             std::to_string(second) + ": " + hex(finished, d.size) +
                                                             ", in one call " + hex(once, d.size));
  }

  // Written over its own input.
  if (message.size() >= d.size) {
    Bytes same = message;
    d.digest(nullptr, same.data(), n, same.data());
    FUZZ_CHECK(std::memcmp(same.data(), once, d.size) == 0, context() + ": written over its input");
  }
#ifdef TZ_HAVE_OPENSSL
  uint8_t theirs[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  FUZZ_CHECK(EVP_Digest(message.data(), message.size(), theirs, &length, d.openssl(), nullptr) == 1, context());
  FUZZ_CHECK(length == d.size && std::memcmp(theirs, once, d.size) == 0,
             context() + ": " + hex(once, d.size) + ", OpenSSL " + hex(theirs, length));
#endif
}

void sha1_portable(sha1_context* c, const uint8_t* data, uint32_t length, uint8_t* output) {
  sha1_internal::digest(sha1_internal::sha1_path::portable, c, data, length, output);
}

#ifdef TZ_HAVE_OPENSSL
const Digest<sha1_context> sha1{sha1_init, sha1_digest, sha1_portable, 20, "SHA-1", EVP_sha1};
const Digest<md5_context> md5{md5_init, md5_digest, nullptr, 16, "MD5", EVP_md5};
#else
const Digest<sha1_context> sha1{sha1_init, sha1_digest, sha1_portable, 20, "SHA-1"};
const Digest<md5_context> md5{md5_init, md5_digest, nullptr, 16, "MD5"};
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  switch (in.byte() % 3) {
    case 0:
      check_des(in);
      break;
    case 1:
      check_digest(sha1, in);
      break;
    default:
      check_digest(md5, in);
      break;
  }
  return 0;
}

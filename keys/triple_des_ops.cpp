// The cipher and signature operations of the triple-DES key.
//
// Every call expands the key into its own schedule and wipes it before freeing it; the object
// keeps no schedule between calls. Copies of caller data (the zero-padded input), digests of it and
// decrypted signatures are wiped before they are freed as well, since any of them may be secret.
// The DES engine's registers spill key and data words below the caller: every operation scrubs
// the stack it used before it returns.
#include <cstdlib>
#include <cstring>

#include "crypto/crypto.h"
#include "crypto/des/des.h"
#include "crypto/secret.h"
#include "keys/crypto_key.h"
#include "keys/key_internal.h"
#include "keys/message_digest.h"

namespace {

constexpr uint32_t kKeyLength = 24;

void wipe_and_free(void* p, std::size_t n) {
  if (p == nullptr) return;
  crypto_wipe(p, n);
  std::free(p);
}

// Points `length` and `data` at the data zero-padded to whole blocks; a padded copy is left in
// `copy` for the caller to wipe and free. False when the copy cannot be made.
bool pad(uint32_t& length, const uint8_t*& data, uint8_t*& copy) {
  if (TripleDesKey::zero_pad(length, data, &length, &copy) == 0) return true;
  data = copy;
  return copy != nullptr;
}

// One pass of des_crypt in ECB over whole blocks into a fresh buffer.
int crypt_buffer(int direction, const des_schedule* schedule, uint32_t length, const uint8_t* data,
                 uint32_t* out_length, uint8_t** out_bytes) {
  // malloc(0) may give null; an empty result still needs a buffer the caller can free.
  uint8_t* out = static_cast<uint8_t*>(std::malloc(length == 0 ? 1 : length));
  if (out == nullptr) return 1;
  des_crypt(direction, schedule, nullptr, data, out, length);
  *out_length = length;
  *out_bytes = out;
  return 0;
}

}  // namespace

des_schedule* TripleDesKey::make_schedule() {
  // Without its 24 bytes the key cannot be read as three DES keys.
  if (get_key_bytes() == nullptr || get_key_length() < kKeyLength) return nullptr;
  auto* schedule = static_cast<des_schedule*>(std::malloc(des_schedule_size(3)));
  if (schedule == nullptr) return nullptr;
  return des3_schedule(get_key_bytes(), 3, schedule);
}

int TripleDesKey::zero_pad(uint32_t length, const uint8_t* data, uint32_t* new_length, uint8_t** new_data) {
  uint32_t r = length % 8;
  if (r == 0) return 0;
  uint32_t padded = length + (8 - r);
  // A length within 7 of the top of the range has no padded length; treated as no memory.
  uint8_t* copy = padded < length ? nullptr : static_cast<uint8_t*>(std::malloc(padded));
  if (copy != nullptr) {
    std::memcpy(copy, data, length);
    std::memset(copy + length, 0, padded - length);
  }
  *new_length = padded;
  *new_data = copy;
  return 1;
}

int TripleDesKey::des3_encrypt_buffer(const des_schedule* schedule, uint32_t length, const uint8_t* data,
                                      uint32_t* out_length, uint8_t** out_bytes) {
  uint8_t* copy = nullptr;
  int status = 1;
  if (schedule != nullptr && pad(length, data, copy))
    status = crypt_buffer(0, schedule, length, data, out_length, out_bytes);
  wipe_and_free(copy, length);
  return status;
}

int TripleDesKey::des3_decrypt_buffer(const des_schedule* schedule, uint32_t length, const uint8_t* data,
                                      uint32_t* out_length, uint8_t** out_bytes) {
  if (schedule == nullptr || length % 8 != 0) return 1;
  return crypt_buffer(1, schedule, length, data, out_length, out_bytes);
}

int TripleDesKey::encrypt(uint32_t length, const uint8_t* data, uint32_t* out_length, uint8_t** out_bytes) {
  return tz_scrubbed(key_operation_stack, [&] {
    des_schedule* schedule = make_schedule();
    int status = des3_encrypt_buffer(schedule, length, data, out_length, out_bytes);
    wipe_and_free(schedule, des_schedule_size(3));
    return status;
  });
}

int TripleDesKey::decrypt(uint32_t length, const uint8_t* data, uint32_t* out_length, uint8_t** out_bytes) {
  return tz_scrubbed(key_operation_stack, [&] {
    des_schedule* schedule = make_schedule();
    int status = des3_decrypt_buffer(schedule, length, data, out_length, out_bytes);
    wipe_and_free(schedule, des_schedule_size(3));
    return status;
  });
}

int TripleDesKey::sign(uint32_t length, const uint8_t* data, uint32_t* out_length, uint8_t** out_bytes) {
  MessageDigest* md = get_digest();
  if (md == nullptr) return 2;
  return tz_scrubbed(key_operation_stack, [&] {
    uint8_t* copy = nullptr;
    if (!pad(length, data, copy)) return 1;

    int status = 1;
    uint32_t hash_length = 0;
    uint8_t* hash = nullptr;
    if (md->digest(length, data, &hash_length, &hash) == 0) {
      if (hash_length != 0 && hash != nullptr) status = encrypt(hash_length, hash, out_length, out_bytes);
      wipe_and_free(hash, hash_length);
    }
    wipe_and_free(copy, length);
    return status;
  });
}

int TripleDesKey::verify(uint32_t length, const uint8_t* data, uint32_t signature_length, const uint8_t* signature) {
  MessageDigest* md = get_digest();
  if (md == nullptr) return 2;
  return tz_scrubbed(key_operation_stack, [&] {
    uint8_t* copy = nullptr;
    if (!pad(length, data, copy)) return 1;

    int status = 1;
    uint32_t decrypted_length = 0;
    uint8_t* decrypted = nullptr;
    if (decrypt(signature_length, signature, &decrypted_length, &decrypted) == 0) {
      uint32_t hash_length = 0;
      uint8_t* hash = nullptr;
      if (md->digest(length, data, &hash_length, &hash) == 0) {
        // An empty digest would match any signature.
        if (hash != nullptr && hash_length != 0 && decrypted_length >= hash_length) {
          // Every byte is looked at, so the time taken does not tell where a forgery went wrong.
          uint8_t difference = 0;
          for (uint32_t i = 0; i < hash_length; ++i) difference |= static_cast<uint8_t>(hash[i] ^ decrypted[i]);
          // The verdict is the operation's result: public.
          status = tz_declassify(difference) == 0 ? 0 : 1;
        }
        wipe_and_free(hash, hash_length);
      }
      wipe_and_free(decrypted, decrypted_length);
    }
    wipe_and_free(copy, length);
    return status;
  });
}

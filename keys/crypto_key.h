// Key objects: an abstract symmetric key that holds its bytes and writes them to the key file,
// and its one implementation, the 24-byte triple-DES key.
#ifndef TZ_KEYS_CRYPTO_KEY_H
#define TZ_KEYS_CRYPTO_KEY_H

#include <cstdint>

#include "crypto/des/des.h"
#include "crypto/tzcrypto_export.h"

class MessageDigest;

// The abstract key: it holds the key bytes, which it owns, and a digest object, which it does
// not, and writes the key file. Its operations are those every kind of key has.
//
// Statuses are ints: 0 success, 1 failure, 2 (sign and verify) the key has no digest object.
// Results come back through two out-pointers, the length and a fresh buffer from malloc; they
// are handed out only with status 0, and the caller then releases the buffer with free. The
// caller's part for encrypt, decrypt, sign and verify: `data` and `signature` hold `length` and
// `signature_length` bytes (null only for 0), and the out-pointers are not null.
class TZCRYPTO_API CryptoKey {
 public:
  // Keeps `digest` (null allowed; never owned, never destroyed by the key); holds no bytes.
  explicit CryptoKey(MessageDigest* digest);
  CryptoKey(const CryptoKey&) = delete;
  CryptoKey& operator=(const CryptoKey&) = delete;
  // Wipes and releases the key bytes.
  virtual ~CryptoKey();

  // Replaces the key by fresh random bytes.
  virtual int generate() = 0;
  // The `length` bytes at `data` enciphered with the key, in a fresh buffer.
  virtual int encrypt(uint32_t length, const uint8_t* data, uint32_t* out_length, uint8_t** out_bytes) = 0;
  // The `length` bytes at `data` deciphered with the key, in a fresh buffer.
  virtual int decrypt(uint32_t length, const uint8_t* data, uint32_t* out_length, uint8_t** out_bytes) = 0;
  // A signature of the `length` bytes at `data`, made with the key and the digest object, in a
  // fresh buffer.
  virtual int sign(uint32_t length, const uint8_t* data, uint32_t* out_length, uint8_t** out_bytes) = 0;
  // Whether `signature` is the key's signature of the `length` bytes at `data`: status 0 when it is.
  virtual int verify(uint32_t length, const uint8_t* data, uint32_t signature_length, const uint8_t* signature) = 0;
  // The algorithm's name, a constant text.
  virtual const char* name() = 0;

  // The key bytes themselves (no copy); null when the key holds none.
  uint8_t* get_key_bytes() const { return key_bytes; }
  // The number of key bytes held; 0 when the key holds none.
  uint32_t get_key_length() const { return key_length; }
  // The digest object given at construction; may be null.
  MessageDigest* get_digest() const { return digest; }
  // Stores the key length as given: nothing is copied, released or checked. The caller keeps the
  // pair true, a malloc buffer of key_length bytes or null with 0: every other routine relies on it.
  void set_key_length(uint32_t n) { key_length = n; }
  // Stores the key bytes' pointer as given, on the same terms as set_key_length.
  void set_key_bytes(uint8_t* p) { key_bytes = p; }
  // Wipes and frees the key bytes, if any; afterwards the key holds none.
  void release_key();

  // Writes the key file: the base64 text (RFC 2045) of the key bytes, with no line end and
  // nothing else, to `path`. A regular file is replaced whole, never rewritten in place: the
  // text goes to a new file in the same folder, which takes the old file's mode (and owner and
  // group, where the process may set them), reaches the disk, and is renamed over `path`; the
  // folder is synced after. A crash or a failure therefore leaves the old file or the new one,
  // never a part of either. A file that does not exist is created with mode 0600; a symbolic
  // link stays a link, and the file it points to is replaced; a device or FIFO is written in
  // place. Returns 0 when the whole text reached the file, 1 otherwise: a null path, a key that
  // holds no bytes, a key too long for its text (text_buffer_size), no memory, an encoder that
  // did not give the whole text, a folder that cannot be opened, a regular file the process may
  // not write, or a failed step. A failure before the rename removes the new file and leaves
  // `path` as it was; one of the folder's sync after it leaves the new text in place (which a
  // crash of the system may undo). A run killed while writing may leave its new file behind, a
  // hidden ".<name>.<random>.tmp" of mode 0600. Nothing is opened before the text is made.
  int write_to_file(const char* path);
  // The size of write_to_file's text buffer for `key_length` bytes, 4 * ((key_length + 2) / 3) + 1:
  // the base64 text and its NUL. 0 when the text would pass 2^31 - 1 characters (a key of more
  // than 1,610,612,733 bytes), a count the encoder cannot report.
  static uint32_t text_buffer_size(uint32_t key_length);

 private:
  MessageDigest* digest;
  uint32_t key_length;
  uint8_t* key_bytes;
};

// A triple-DES key: 24 bytes, read as K1 = bytes 0-7, K2 = 8-15, K3 = 16-23, parity unadjusted.
// Its operations leave nothing of the key, its schedule or the data on the stack below the caller
// or in the vector registers, and wipe every buffer they release.
// The cipher operations need a key that holds its 24 bytes (after generate); on one that holds
// fewer (none before generate) they return 1.
class TZCRYPTO_API TripleDesKey : public CryptoKey {
 public:
  // Keeps `digest` (null allowed; never owned); holds no bytes until generate.
  explicit TripleDesKey(MessageDigest* digest);

  // Draws 24 fresh bytes from a new entropy record and replaces the key with them. Returns 1,
  // leaving the key as it was, when no memory is available or the clock does not move as the
  // entropy generator needs (it gives up after a bounded wait).
  int generate() override;
  // Three-key triple DES (E K1, D K2, E K3), ECB, over the data zero-padded to a multiple of 8.
  int encrypt(uint32_t length, const uint8_t* data, uint32_t* out_length, uint8_t** out_bytes) override;
  // The inverse of encrypt, block by block; `length` must be a multiple of 8 (else 1). The
  // padding is not removed.
  int decrypt(uint32_t length, const uint8_t* data, uint32_t* out_length, uint8_t** out_bytes) override;
  // The encryption of the digest of the zero-padded data (24 bytes with SHA-1). 2 without a
  // digest object.
  int sign(uint32_t length, const uint8_t* data, uint32_t* out_length, uint8_t** out_bytes) override;
  // 0 when the decrypted signature begins with the digest of the zero-padded data, 1 when it
  // does not or a step failed, 2 without a digest object.
  int verify(uint32_t length, const uint8_t* data, uint32_t signature_length, const uint8_t* signature) override;
  // The name "3DES".
  const char* name() override;

  // The key's three-key schedule in a fresh record (malloc); null when none can be made.
  // The caller wipes and frees it.
  des_schedule* make_schedule();
  // When `length` is not a multiple of 8, stores a fresh copy of the data followed by zeros up
  // to the next multiple of 8 through `new_length` and `new_data` and returns 1 (the copy is
  // null when no memory was available or the padded length passes 2^32 - 1); otherwise
  // returns 0 and touches nothing. `data` holds `length` bytes; the out-pointers are not null.
  static int zero_pad(uint32_t length, const uint8_t* data, uint32_t* new_length, uint8_t** new_data);
  // The body of encrypt, given the schedule (null gives 1); the caller's part is as for encrypt.
  static int des3_encrypt_buffer(const des_schedule* schedule, uint32_t length, const uint8_t* data,
                                 uint32_t* out_length, uint8_t** out_bytes);
  // The body of decrypt, given the schedule (null gives 1); the caller's part is as for decrypt.
  static int des3_decrypt_buffer(const des_schedule* schedule, uint32_t length, const uint8_t* data,
                                 uint32_t* out_length, uint8_t** out_bytes);
};

#endif

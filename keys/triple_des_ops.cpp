#include "keys/crypto_key.h"

// The cipher and signature operations are not built yet. Until they are, they fail and hand
// nothing out rather than pretend to work.
int TripleDesKey::encrypt(uint32_t, const uint8_t*, uint32_t*, uint8_t**) { return 1; }
int TripleDesKey::decrypt(uint32_t, const uint8_t*, uint32_t*, uint8_t**) { return 1; }
int TripleDesKey::sign(uint32_t, const uint8_t*, uint32_t*, uint8_t**) { return 1; }
int TripleDesKey::verify(uint32_t, const uint8_t*, uint32_t, const uint8_t*) { return 1; }
des_schedule* TripleDesKey::make_schedule() { return nullptr; }
int TripleDesKey::zero_pad(uint32_t, const uint8_t*, uint32_t*, uint8_t**) { return 0; }
int TripleDesKey::des3_encrypt_buffer(const des_schedule*, uint32_t, const uint8_t*, uint32_t*, uint8_t**) { return 1; }
int TripleDesKey::des3_decrypt_buffer(const des_schedule*, uint32_t, const uint8_t*, uint32_t*, uint8_t**) { return 1; }

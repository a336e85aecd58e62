// The process's SHA digest object. Kept out of the library archive on purpose: a member that
// holds only this object would never be pulled into a program, since nothing refers to it, and
// its static constructor would silently not run. Programs compile this file in directly.
#include "keys/message_digest.h"

ShaDigest global_sha_digest;

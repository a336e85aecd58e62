// The check build's seam (see secret.h); the check program defines its own, which counts.
#include "crypto/secret.h"

void tz_ct_declassifying(const void* /*value*/, std::size_t /*bytes*/) {}

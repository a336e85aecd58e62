#include "crypto/crypto.h"

// Nothing in the product acts on library errors: every caller checks the routine's own result.
void crypto_error(int /*code*/) {}

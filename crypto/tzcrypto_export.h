// TZCRYPTO_API marks what libtzcrypto.so exports: the routines, tables and classes of the public
// headers. The library is compiled with everything else hidden, so its internals stay out of
// the dynamic symbol table; in the static library the mark changes nothing.
#ifndef TZ_CRYPTO_TZCRYPTO_EXPORT_H
#define TZ_CRYPTO_TZCRYPTO_EXPORT_H

#if defined(__GNUC__)
#define TZCRYPTO_API __attribute__((visibility("default")))
#else
#define TZCRYPTO_API
#endif

#endif

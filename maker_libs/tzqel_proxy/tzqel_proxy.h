// Web-plug-in proxy library: message catalog loading, base64 and the serviceability handle.
#ifndef TZQEL_PROXY_H
#define TZQEL_PROXY_H

#include <cstdint>

#include "tzsvcutl/tzsvcutl.h"

extern "C" {

// The handle that serviceability calls pass; null until qelmsg_init has loaded a catalog.
extern tz_svc_handle_t tz_qel_svc_handle;

// Loads the message catalog of `component` (1 to 63 characters, no '/'; else 0) and points
// tz_qel_svc_handle at it. When NLSPATH is set the catalog is looked up through it alone (X/Open,
// %N is the component); otherwise it is <program's folder>/../share/tzqel/nls/<component>.cat.
// Returns non-zero when the catalog is loaded, zero when it is not.
int qelmsg_init(const char* component);

// Writes the base64 text (RFC 2045 alphabet, "=" padding, no line breaks) of the `length` bytes
// at `data` into `text`, followed by a NUL, writing nothing past `text_size` bytes. The caller's
// part: `data` holds `length` bytes and `text` `text_size` bytes (a null pointer gives -1).
// Returns the number of characters written before the NUL, or -1 when `text_size` is smaller
// than 4 * ((length + 2) / 3) + 1 (then `text` holds an empty text if it has room for one) or
// the text would pass 2^31 - 1 characters, a count the result cannot hold (nothing written).
int qel_mime64_encode(const uint8_t* data, uint32_t length, char* text, uint32_t text_size);
}

#endif

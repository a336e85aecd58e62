// Serviceability library: records numbered messages whose texts come from a message catalog.
#ifndef TZSVCUTL_H
#define TZSVCUTL_H

#include <nl_types.h>

extern "C" {

// What a component's serviceability calls need: its name and its open message catalog.
struct tz_svc_handle_rec {
  char component[64];
  nl_catd catalog;  // (nl_catd)-1 when none is open
};
typedef tz_svc_handle_rec* tz_svc_handle_t;

// Severity flags, the sixth argument of tz_svc_printf_withfile.
enum { TZ_SVC_INFO = 0x08, TZ_SVC_WARNING = 0x10, TZ_SVC_ERROR = 0x20 };

// Records message `msgno` of catalog set `set` as one line on standard error:
//   <UTC time> <component> <msgno in hex> <severity>: <text>
// The text is the catalog's, with %1 .. %9 replaced by the inserts; the inserts are the
// arguments after `msgno`, one for each conversion in `format` (%s, %d, %i, %u, %x, %X, %c, with
// an optional l). Control characters in an insert are shown as \xNN so the record stays one
// line. Without a handle, a catalog or a text for the number, the line says so and still gives
// the inserts. `file` and `line` name the caller's source position and are not shown.
// The caller's part, as for printf: the inserts match the conversions in number and type, and a
// handle's `component` is a NUL-terminated text.
// Returns 0 when the line was written, -1 otherwise.
int tz_svc_printf_withfile(tz_svc_handle_t handle, const char* file, int line, const char* format,
                           int set, int severity, unsigned int msgno, ...);
}

#endif

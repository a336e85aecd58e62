/*
 * Turns a message number and printf-style arguments into one line on standard error. The format is
 * never printed: it only tells which types to take from the argument list, each of which becomes a
 * string. Those strings then fill the numbered places of the catalog's text, or follow a fixed
 * notice in quotes when there is no such text.
 */
#include "tzsvcutl/tzsvcutl.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Renders one insert, escaping what would break the record's single line.
void append_escaped(std::string& out, const char* text) {
  // Read as unsigned so that bytes from 0x80 up, as in UTF-8 text, are not negative and pass
  // through unescaped.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p < 0x20 || *p == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", *p);
      out += hex;
    } else {
      out += static_cast<char>(*p);
    }
  }
}

// One string per conversion of `format`, taken from the argument list.
std::vector<std::string> collect_inserts(const char* format, va_list args) {
  std::vector<std::string> inserts;
  for (const char* p = format; p != nullptr && *p; ++p) {
    if (*p != '%') continue;
    // A format that ends right after '%' or "%l" puts p on the NUL, which the default case returns
    // on, so the loop never steps past the end.
    ++p;
    bool is_long = false;
    if (*p == 'l') { is_long = true; ++p; }
    char buffer[32];
    std::string value;
    switch (*p) {
      case 's': {
        const char* s = va_arg(args, const char*);
        append_escaped(value, s != nullptr ? s : "(null)");
        break;
      }
      case 'd': case 'i':
        if (is_long) std::snprintf(buffer, sizeof buffer, "%ld", va_arg(args, long));
        else std::snprintf(buffer, sizeof buffer, "%d", va_arg(args, int));
        value = buffer;
        break;
      case 'u': case 'x': case 'X': {
        const char* conversion = *p == 'u' ? "%lu" : *p == 'x' ? "%lx" : "%lX";
        // va_arg must name the type the caller passed, so the choice is made here; the value is
        // then widened and one print call serves both sizes.
        unsigned long v = is_long ? va_arg(args, unsigned long) : va_arg(args, unsigned int);
        std::snprintf(buffer, sizeof buffer, conversion, v);
        value = buffer;
        break;
      }
      case 'c': {
        char c[2] = {static_cast<char>(va_arg(args, int)), '\0'};
        append_escaped(value, c);
        break;
      }
      // "%%" takes no argument and adds no insert, so the numbering of the others is not shifted.
      case '%':
        continue;
      default:
        return inserts;  // an unknown conversion: its argument type is unknown, stop here
    }
    inserts.push_back(value);
  }
  return inserts;
}

// The catalog text with %1 .. %9 replaced by the inserts.
std::string fill_inserts(const char* text, const std::vector<std::string>& inserts) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    // One digit is read, so "%10" is insert 1 followed by '0'. A place whose insert does not exist
    // is dropped from the text.
    if (p[0] == '%' && p[1] >= '1' && p[1] <= '9') {
      std::size_t index = static_cast<std::size_t>(p[1] - '1');
      if (index < inserts.size()) out += inserts[index];
      ++p;
    } else if (*p == '\n' || *p == '\r') {
      out += ' ';
    } else {
      out += *p;
    }
  }
  return out;
}

// The gravest flag wins when several are set: 0x28 is an ERROR, although the INFO bit is set too.
const char* severity_name(int severity) {
  if (severity & TZ_SVC_ERROR) return "ERROR";
  if (severity & TZ_SVC_WARNING) return "WARNING";
  if (severity & TZ_SVC_INFO) return "INFO";
  return "MESSAGE";
}

}  // namespace

extern "C" int tz_svc_printf_withfile(tz_svc_handle_t handle, const char* /*file*/, int /*line*/,
                                      const char* format, int set, int severity,
                                      unsigned int msgno, ...) {
  va_list args;
  va_start(args, msgno);
  std::vector<std::string> inserts = collect_inserts(format, args);
  va_end(args);

  const char* text = nullptr;
  // With a null default, catgets returns null for a number the catalog lacks, which leads to the
  // same fallback as having no catalog.
  if (handle != nullptr && handle->catalog != reinterpret_cast<nl_catd>(-1))
    text = catgets(handle->catalog, set, static_cast<int>(msgno), nullptr);
  std::string message;
  if (text != nullptr) {
    message = fill_inserts(text, inserts);
  } else {
    message = "(no text for this message in the catalog)";
    for (const std::string& insert : inserts) message += " \"" + insert + "\"";
  }

  // Starts empty so that the record is still written, without a time, if the clock value cannot be
  // converted.
  char stamp[32] = "";
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  if (gmtime_r(&now, &utc) != nullptr) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  const char* component = handle != nullptr ? handle->component : "-";
  int written = std::fprintf(stderr, "%s %s 0x%08X %s: %s\n", stamp, component, msgno,
                             severity_name(severity), message.c_str());
  return written < 0 ? -1 : 0;
}

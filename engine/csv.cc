// Quoting one CSV field.
#include "engine/csv.h"

namespace tallyleaf {

std::string csv_quote(std::string_view text) {
  // Text with no comma, quote, CR or LF is returned unchanged. Otherwise quotes are doubled: a"b
  // becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  quoted.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace tallyleaf

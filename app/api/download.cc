// The Content-Disposition of downloads.
#include "app/api/download.h"

#include <fmt/format.h>

namespace tallyleaf::api {

namespace {

bool left_out(unsigned char c) { return c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '"'; }

// RFC 5987's attr-char: what may stand unencoded in an extended value.
bool attr_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string attachment_disposition(std::string_view name) {
  std::string kept;
  for (char ch : name) {
    if (!left_out(static_cast<unsigned char>(ch))) kept += ch;
  }
  if (kept.find_first_not_of(". ") == std::string::npos) kept = "download";
  std::string ascii;
  std::string extended;
  bool wide = false;
  for (size_t i = 0; i < kept.size(); ++i) {
    const auto c = static_cast<unsigned char>(kept[i]);
    if (c >= 0x80) {
      wide = true;
      // One stand-in per character: continuation bytes add nothing.
      if ((c & 0xC0) != 0x80) ascii += '_';
    } else {
      ascii += static_cast<char>(c);
    }
    extended += attr_char(c) ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  }
  std::string header = "attachment; filename=\"" + ascii + "\"";
  if (wide) header += "; filename*=UTF-8''" + extended;
  return header;
}

}  // namespace tallyleaf::api

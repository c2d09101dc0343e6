// A fast reader of JSON text into Json values, for data files that grow
// large (ten years of daily snapshots of a long book is over 20 MB, which the
// general-purpose parser reads in about half a second).
//
// It accepts exactly the JSON grammar (RFC 8259) with valid UTF-8 strings,
// keeps the keys of each object in file order, lets a repeated key's last
// value win in the position of its first appearance, and refuses nesting
// deeper than a fixed limit instead of exhausting the stack.
#ifndef TALLYLEAF_ENGINE_JSON_READER_H_
#define TALLYLEAF_ENGINE_JSON_READER_H_

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "engine/json_io.h"

namespace tallyleaf {

// Objects and lists may nest this deep; deeper text is refused.
inline constexpr int MAX_JSON_DEPTH = 256;

// Whether two short texts (file names, keys) are equal, compared eight bytes
// at a time; reading and comparing large data files does this so often that
// a library call for each is noticeable.
inline bool same_bytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  size_t n = a.size(), i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return false;
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The value of `text`, or nothing when it is not valid JSON (surrounding
// white space allowed).
std::optional<Json> parse_json_fast(std::string_view text);

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_JSON_READER_H_

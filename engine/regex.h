// A small wrapper over PCRE2 for the text rules.
//
// Every pattern of the engine is compiled once (UTF, UCP and JIT) and shared
// between threads; match data and the JIT stack are per call and per thread.
// All operations take UTF-8 text. The whole-text operations (replace, count,
// for_each) check the text once and, if it is not valid UTF-8, work on a copy
// whose bad bytes became U+FFFD; single searches require valid UTF-8.
#ifndef TALLYLEAF_ENGINE_REGEX_H_
#define TALLYLEAF_ENGINE_REGEX_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyleaf {

// Pattern modes.
enum RegexMode : uint32_t {
  kDotAll = 1u << 0,     // "." also matches a line feed
  kMultiline = 1u << 1,  // "^" and "$" at every line feed
  kCaseless = 1u << 2,   // compare without regard to (Unicode) case
};

// A failure of the matcher itself (not "no match"): resource limits hit.
class RegexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One match: byte offsets into the subject.
struct RegexMatch {
  size_t begin = 0;  // first byte of the whole match
  size_t end = 0;    // one past its last byte
  // Byte ranges of the capture groups, group 1 first; an unset group is
  // (npos, npos).
  std::vector<std::pair<size_t, size_t>> groups;

  // The text of group `n` (0 is the whole match) within `subject`.
  std::string_view group(std::string_view subject, size_t n) const;
};

class Regex {
 public:
  // Throws std::invalid_argument when the pattern does not compile.
  explicit Regex(std::string_view pattern, uint32_t modes = 0);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // The first match starting at or after byte `start`.
  // REQUIRES: `subject` is valid UTF-8 and `start` is on a character boundary.
  std::optional<RegexMatch> search(std::string_view subject, size_t start = 0) const;

  // Whether the pattern matches starting exactly at byte `pos`.
  // REQUIRES: as for search().
  std::optional<RegexMatch> match_at(std::string_view subject, size_t pos) const;

  // Calls `visit` for each non-overlapping match, left to right; stops early
  // when `visit` returns false.
  void for_each(std::string_view subject,
                const std::function<bool(const RegexMatch&, std::string_view)>& visit) const;

  // Number of non-overlapping matches.
  size_t count(std::string_view subject) const;

  // Every non-overlapping match replaced by `with`, taken literally.
  std::string replace(std::string_view subject, std::string_view with) const;

  // Every non-overlapping match replaced by what `fn` returns for it.
  std::string replace(std::string_view subject,
                      const std::function<std::string(const RegexMatch&, std::string_view)>& fn) const;

  // As replace() and count(), for text already known to be valid UTF-8 (the
  // cleaning steps check a chapter once instead of at every step).
  // REQUIRES: `subject` is valid UTF-8.
  std::string replace_valid(std::string_view subject, std::string_view with) const;
  std::string replace_valid(
      std::string_view subject,
      const std::function<std::string(const RegexMatch&, std::string_view)>& fn) const;
  size_t count_valid(std::string_view subject) const;

 private:
  // for_each() over text known to be valid UTF-8.
  void for_each_valid(std::string_view subject,
                      const std::function<bool(const RegexMatch&, std::string_view)>& visit) const;

  void* code_;  // pcre2_code_8*
};

// Whether `text` is valid UTF-8.
bool is_valid_utf8(std::string_view text);

// `text` with every byte that is not part of a valid UTF-8 sequence (and every
// encoded surrogate) replaced by U+FFFD.
std::string repair_utf8(std::string_view text);

// Appends the UTF-8 encoding of `cp` to `out`; surrogates and values past
// U+10FFFF become U+FFFD.
void append_utf8(std::string& out, char32_t cp);

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_REGEX_H_

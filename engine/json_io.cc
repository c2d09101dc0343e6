/*
 * Reads, writes and picks apart the project's JSON data files. Reading goes through
 * read_file_bytes and the engine's own parser, parse_json_fast, and any failure on that path
 * yields an empty result rather than a throw. Writing is a plain truncating overwrite that throws
 * filesystem_error. The json_int, json_bool and json_string helpers read one key of a record
 * leniently, giving the caller's fallback for a non-object record or a missing key.
 */
#include "engine/json_io.h"

#include <cerrno>
#include <cmath>
#include <fstream>

#include "engine/json_reader.h"
#include "engine/text.h"

namespace tallyleaf {

std::string to_json_text(const Json& value) {
  return value.dump(2, ' ', true, Json::error_handler_t::replace);
}

std::optional<Json> read_json_file(const std::filesystem::path& path) {
  std::string bytes;
  try {
    bytes = read_file_bytes(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // The engine's own reader refuses nesting deeper than any data file holds;
  // the general parser would follow a hostile file a million levels down and
  // exhaust the stack copying or freeing the result.
  return parse_json_fast(bytes);
}

Json read_json_object(const std::filesystem::path& path) {
  std::optional<Json> value = read_json_file(path);
  if (!value || !value->is_object()) return Json::object();
  return *value;
}

void write_file_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    throw std::filesystem::filesystem_error("cannot write file", path,
                                            std::error_code(errno, std::generic_category()));
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed write or flush may only show in the stream state after close, so the stream is
  // checked a second time here.
  out.close();
  if (!out) {
    throw std::filesystem::filesystem_error("cannot write file", path,
                                            std::error_code(errno, std::generic_category()));
  }
}

long long json_int(const Json& record, const char* key, long long fallback) {
  if (!record.is_object()) return fallback;
  auto it = record.find(key);
  if (it == record.end()) return fallback;
  // Booleans come first, so true reads as 1 and false as 0.
  if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
  if (it->is_number_integer()) return it->get<long long>();
  if (it->is_number_float()) {
    double d = it->get<double>();
    // Beyond what a whole number holds (or not a number at all): the fallback.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return fallback;
    return static_cast<long long>(d);
  }
  if (it->is_string()) {
    std::string s(trim(it->get<std::string>()));
    try {
      size_t used = 0;
      // For "42abc", used is 2 and the fallback is returned; a non-numeric or out-of-range text
      // throws, which also ends at the fallback.
      long long v = std::stoll(s, &used, 10);
      if (used == s.size()) return v;
    } catch (const std::exception&) {
    }
  }
  return fallback;
}

bool json_bool(const Json& record, const char* key, bool fallback) {
  if (!record.is_object()) return fallback;
  auto it = record.find(key);
  if (it == record.end()) return fallback;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  if (it->is_null()) return false;
  // Only the empty text is false, so the text "false" reads as true.
  if (it->is_string()) return !it->get<std::string>().empty();
  return fallback;
}

std::string json_string(const Json& record, const char* key, const std::string& fallback) {
  if (!record.is_object()) return fallback;
  auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return fallback;
  return it->get<std::string>();
}

}  // namespace tallyleaf

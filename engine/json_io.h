// JSON in the layout of the project's data files: two-space indentation, keys
// in insertion order, non-ASCII characters as \uXXXX escapes, no final line
// break.
#ifndef TALLYLEAF_ENGINE_JSON_IO_H_
#define TALLYLEAF_ENGINE_JSON_IO_H_

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tallyleaf {

using Json = nlohmann::ordered_json;

// The text of `value` in the data-file layout. Strings that are not valid
// UTF-8 have their bad bytes replaced rather than failing.
std::string to_json_text(const Json& value);

// The parsed content of the file, or nothing when it is missing, unreadable or
// not JSON (nesting deeper than MAX_JSON_DEPTH counts as not JSON).
std::optional<Json> read_json_file(const std::filesystem::path& path);

// The file's JSON object, or an empty object when it is missing, unreadable,
// malformed or not an object.
Json read_json_object(const std::filesystem::path& path);

// Writes `bytes` directly over the file. Throws std::filesystem::filesystem_error.
// Only for files that hold none of the writer's data, such as an export the
// writer asked for; data files and the settings go through write_json_atomic
// (engine/data_files.h), which keeps the old file when a write fails.
void write_file_bytes(const std::filesystem::path& path, const std::string& bytes);

// A whole number from a configuration-like record: numbers as they are,
// booleans as 0/1, texts holding a whole number parsed; otherwise `fallback`.
long long json_int(const Json& record, const char* key, long long fallback);

// A truth value from a record: booleans as they are, numbers non-zero;
// otherwise `fallback`.
bool json_bool(const Json& record, const char* key, bool fallback);

// A text from a record, or `fallback` when the key is absent or not a text.
std::string json_string(const Json& record, const char* key, const std::string& fallback);

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_JSON_IO_H_

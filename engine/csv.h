// Fields of the comma-separated files the program writes (the chapter table,
// the daily log, the application's table export).
#ifndef TALLYLEAF_ENGINE_CSV_H_
#define TALLYLEAF_ENGINE_CSV_H_

#include <string>
#include <string_view>

namespace tallyleaf {

// A CSV field: the text as it is, or, when it holds a comma, a double quote or
// a line break, in double quotes with each double quote doubled.
std::string csv_quote(std::string_view text);

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_CSV_H_

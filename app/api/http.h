// What every route group shares: declared request fields checked for
// presence and type (a mismatch answers 422 before any operation runs), JSON
// answers, and the mapping of failures to answers (a ServiceError answers its
// own status with `detail` and its data; anything unexpected answers 500).
//
// A route group is one unit with one register function (routes.h); a route
// takes its input, calls exactly one service operation and answers its record.
#ifndef TALLYLEAF_APP_API_HTTP_H_
#define TALLYLEAF_APP_API_HTTP_H_

#include <httplib.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/json_io.h"

namespace tallyleaf::api {

// The JSON types a declared field may have.
enum class FieldType {
  Text,           // a JSON string
  Integer,        // a whole JSON number (1.0 is accepted as 1)
  Number,         // any JSON number
  Boolean,        // true or false
  List,           // any JSON array
  IntegerList,    // an array of whole numbers
  TextList,       // an array of strings
  IntegerOrNull,  // a whole number or null
};

// One declared field of a body or a query.
struct Field {
  const char* name;             // the key
  FieldType type;               // what its value must be
  bool required = false;        // whether it must be present
  std::optional<Json> fallback; // the value used when it is absent (absent stays absent without one)
};

// A request whose fields do not fit the declaration: answered with 422 and
// `detail`, a sentence naming every problem.
class FieldError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The JSON object of the body with the declared fields checked and defaults
// filled in. Throws FieldError when the body is not a JSON object or a field
// does not fit. Undeclared keys are kept (free-form bodies read them).
Json body_fields(const httplib::Request& req, std::initializer_list<Field> fields = {});

// The declared query parameters as a record: texts as given, booleans from
// "true"/"false"/"1"/"0", whole numbers from their digits. Throws FieldError.
Json query_fields(const httplib::Request& req, std::initializer_list<Field> fields);

// Sets `res` to `value` as JSON with `status`.
void send_json(httplib::Response& res, const Json& value, int status = 200);

// A route that answers a record, and one that fills the answer itself (downloads).
using JsonHandler = std::function<Json(const httplib::Request&)>;
using RawHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Registers routes on the server with the failure mapping around each.
// Paths are regular expressions (httplib's); captures arrive in req.matches.
class Routes {
 public:
  explicit Routes(httplib::Server& server) : server_(server) {}

  void get(const std::string& path, JsonHandler handler);
  void post(const std::string& path, JsonHandler handler);
  void put(const std::string& path, JsonHandler handler);
  void del(const std::string& path, JsonHandler handler);
  void get_raw(const std::string& path, RawHandler handler);
  void post_raw(const std::string& path, RawHandler handler);

  // Runs `fn` and maps its failures to the answer.
  static void guarded(httplib::Response& res, const std::function<void()>& fn);

 private:
  httplib::Server& server_;  // where the routes go
};

}  // namespace tallyleaf::api

#endif  // TALLYLEAF_APP_API_HTTP_H_

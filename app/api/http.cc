// Declared fields, JSON answers and the failure mapping of every route.
#include "app/api/http.h"

#include <cmath>
#include <iostream>

#include "app/services/state.h"
#include "engine/json_reader.h"

namespace tallyleaf::api {

namespace {

// An integer passes as is. A float passes only when it is finite, has no fraction and is smaller
// than 9e18, so 3.0 passes while 3.5 and 1e19 fail; this keeps the later cast to long long in
// range.
bool is_whole(const Json& v) {
  if (v.is_number_integer()) return true;
  if (!v.is_number_float()) return false;
  double d = v.get<double>();
  return std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e18;
}

// The value with 1.0 turned into 1, so the service reads a whole number.
Json as_whole(const Json& v) {
  // Truncation is exact here because callers check is_whole first: 2.0 becomes 2.
  if (v.is_number_float()) return static_cast<long long>(v.get<double>());
  return v;
}

const char* type_words(FieldType type) {
  switch (type) {
    case FieldType::Text: return "a text";
    case FieldType::Integer: return "a whole number";
    case FieldType::Number: return "a number";
    case FieldType::Boolean: return "true or false";
    case FieldType::List: return "a list";
    case FieldType::IntegerList: return "a list of whole numbers";
    case FieldType::TextList: return "a list of texts";
    case FieldType::IntegerOrNull: return "a whole number or null";
  }
  // Reached only for a value outside the declared enumerators.
  return "a value";
}

// Whether `v` fits `type`; whole-number floats are normalised in place.
bool fits(Json& v, FieldType type) {
  // The whole-number cases replace the value itself, so [1, 2.0] for IntegerList becomes [1, 2].
  // If a list fails partway, its earlier items may already be changed, but the request is refused
  // anyway.
  switch (type) {
    case FieldType::Text: return v.is_string();
    case FieldType::Integer:
      if (!is_whole(v)) return false;
      v = as_whole(v);
      return true;
    case FieldType::Number: return v.is_number();
    case FieldType::Boolean: return v.is_boolean();
    case FieldType::List: return v.is_array();
    case FieldType::IntegerList:
      if (!v.is_array()) return false;
      for (Json& item : v) {
        if (!is_whole(item)) return false;
        item = as_whole(item);
      }
      return true;
    case FieldType::TextList:
      if (!v.is_array()) return false;
      for (const Json& item : v) {
        if (!item.is_string()) return false;
      }
      return true;
    case FieldType::IntegerOrNull:
      if (v.is_null()) return true;
      if (!is_whole(v)) return false;
      v = as_whole(v);
      return true;
  }
  return false;
}

// Checks the declared fields of `record` in place and throws one FieldError
// naming every problem.
void check_fields(Json& record, std::initializer_list<Field> fields, const char* where) {
  // Problems from all fields are joined with spaces, so a body missing two required fields gets
  // both sentences in a single 422.
  std::string problems;
  for (const Field& f : fields) {
    if (!record.contains(f.name)) {
      if (f.required) {
        problems += std::string(problems.empty() ? "" : " ") + "The " + where + " field '" + f.name +
                    "' is required.";
      } else if (f.fallback) {
        // A fallback fills only an absent key. A key present with null is checked against its
        // type, so null for a Text field fails instead of taking the fallback. The fallback value
        // itself is not type-checked.
        record[f.name] = *f.fallback;
      }
      // An absent optional field without a fallback stays absent, so a caller may only read keys
      // that are required or have a fallback.
      continue;
    }
    if (!fits(record[f.name], f.type)) {
      problems += std::string(problems.empty() ? "" : " ") + "The " + where + " field '" + f.name + "' must be " +
                  type_words(f.type) + ".";
    }
  }
  if (!problems.empty()) throw FieldError(problems);
}

// A query value as the declared type, or nothing when it does not read as one.
std::optional<Json> query_value(const std::string& text, FieldType type) {
  // Number and the list types have no query reading and always fall to nullopt. IntegerOrNull can
  // never yield null from a query.
  switch (type) {
    case FieldType::Text: return Json(text);
    case FieldType::Boolean:
      if (text == "true" || text == "1") return Json(true);
      if (text == "false" || text == "0") return Json(false);
      return std::nullopt;
    case FieldType::Integer:
    case FieldType::IntegerOrNull: {
      // At most 18 characters keeps stoll in range: 18 digits, or a minus and 17 digits, stays
      // below 10^18. A lone "-" and "+5" are refused.
      if (text.empty() || text.size() > 18) return std::nullopt;
      size_t i = text[0] == '-' ? 1 : 0;
      if (i == text.size()) return std::nullopt;
      for (size_t k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9') return std::nullopt;
      }
      return Json(std::stoll(text));
    }
    default: return std::nullopt;
  }
}

void add_route(httplib::Server& server, const std::string& method, const std::string& path, JsonHandler handler) {
  // Every JSON route runs inside guarded, so a thrown exception becomes a JSON answer. send_json
  // runs only when the handler returns normally.
  auto wrapped = [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    Routes::guarded(res, [&] { send_json(res, handler(req)); });
  };
  // Any other method string registers nothing; the four callers pass fixed names.
  if (method == "GET") server.Get(path, wrapped);
  if (method == "POST") server.Post(path, wrapped);
  if (method == "PUT") server.Put(path, wrapped);
  if (method == "DELETE") server.Delete(path, wrapped);
}

}  // namespace

Json body_fields(const httplib::Request& req, std::initializer_list<Field> fields) {
  Json body = Json::object();
  // A body of only whitespace is checked as {}, so missing required fields are reported as missing
  // rather than as invalid JSON.
  bool blank = req.body.find_first_not_of(" \t\r\n") == std::string::npos;
  if (!blank) {
    std::optional<Json> parsed = parse_json_fast(req.body);
    if (!parsed) throw FieldError("The request body is not valid JSON.");
    if (!parsed->is_object()) throw FieldError("The request body must be a JSON object.");
    body = std::move(*parsed);
  }
  check_fields(body, fields, "body");
  return body;
}

Json query_fields(const httplib::Request& req, std::initializer_list<Field> fields) {
  Json record = Json::object();
  std::string problems;
  for (const Field& f : fields) {
    // Undeclared parameters never enter the record, unlike the undeclared keys of body_fields.
    if (!req.has_param(f.name)) continue;
    std::optional<Json> v = query_value(req.get_param_value(f.name), f.type);
    if (!v) {
      problems += std::string(problems.empty() ? "" : " ") + "The query field '" + f.name + "' must be " +
                  type_words(f.type) + ".";
      continue;
    }
    record[f.name] = *v;
  }
  // Unreadable parameters throw before check_fields runs, so a request with both an unreadable and
  // a missing required field reports only the unreadable one.
  if (!problems.empty()) throw FieldError(problems);
  check_fields(record, fields, "query");
  return record;
}

void send_json(httplib::Response& res, const Json& value, int status) {
  res.status = status;
  // The replace handler substitutes invalid UTF-8 instead of throwing while serialising, and
  // ensure_ascii false leaves other non-ASCII text as UTF-8.
  res.set_content(value.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void Routes::get(const std::string& path, JsonHandler handler) { add_route(server_, "GET", path, std::move(handler)); }
void Routes::post(const std::string& path, JsonHandler handler) {
  add_route(server_, "POST", path, std::move(handler));
}
void Routes::put(const std::string& path, JsonHandler handler) { add_route(server_, "PUT", path, std::move(handler)); }
void Routes::del(const std::string& path, JsonHandler handler) {
  add_route(server_, "DELETE", path, std::move(handler));
}

// A raw handler writes the answer itself; if it throws, guarded overwrites whatever it had set
// with the JSON failure.
void Routes::get_raw(const std::string& path, RawHandler handler) {
  server_.Get(path, [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    guarded(res, [&] { handler(req, res); });
  });
}

void Routes::post_raw(const std::string& path, RawHandler handler) {
  server_.Post(path, [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    guarded(res, [&] { handler(req, res); });
  });
}

// FieldError derives from runtime_error, so its catch must come before std::exception; otherwise
// field problems would answer 500 instead of 422.
void Routes::guarded(httplib::Response& res, const std::function<void()>& fn) {
  try {
    fn();
  } catch (const app::ServiceError& e) {
    Json body = Json::object();
    body["detail"] = e.detail();
    // Data keys are copied after detail, so a data key named detail replaces it.
    for (const auto& [key, value] : e.data().items()) body[key] = value;
    // Erasing Content-Disposition keeps a failed download from making the browser save the error
    // JSON as a file.
    res.headers.erase("Content-Disposition");
    send_json(res, body, e.status());
  } catch (const FieldError& e) {
    res.headers.erase("Content-Disposition");
    send_json(res, Json{{"detail", e.what()}}, 422);
  } catch (const std::exception& e) {
    // Only unexpected failures are logged, and the exception's own text also appears in the detail
    // sent to the client.
    std::cerr << "Warning: a request failed unexpectedly: " << e.what() << std::endl;
    res.headers.erase("Content-Disposition");
    send_json(res, Json{{"detail", std::string("Something went wrong inside TallyLeaf: ") + e.what()}}, 500);
  }
}

}  // namespace tallyleaf::api

// Declared fields, JSON answers and the failure mapping of every route.
#include "app/api/http.h"

namespace tallyleaf::api {

Json body_fields(const httplib::Request& /*req*/, std::initializer_list<Field> /*fields*/) { return Json::object(); }
Json query_fields(const httplib::Request& /*req*/, std::initializer_list<Field> /*fields*/) { return Json::object(); }
void send_json(httplib::Response& res, const Json& value, int status) {
  res.status = status;
  res.set_content(value.dump(), "application/json");
}
void Routes::get(const std::string&, JsonHandler) {}
void Routes::post(const std::string&, JsonHandler) {}
void Routes::put(const std::string&, JsonHandler) {}
void Routes::del(const std::string&, JsonHandler) {}
void Routes::get_raw(const std::string&, RawHandler) {}
void Routes::post_raw(const std::string&, RawHandler) {}
void Routes::guarded(httplib::Response&, const std::function<void()>& fn) { fn(); }

}  // namespace tallyleaf::api

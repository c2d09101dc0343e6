// Route group: the feedback composer. The inbox address is read once, when
// the routes are registered as the server starts.
#include "app/api/routes.h"
#include "app/services/feedback.h"

namespace tallyleaf::api {

void register_feedback_routes(Routes& routes) {
  // The address is read once and captured by value, so every request uses the value it had at
  // registration, even if its source changes while the server runs.
  const std::string address = app::feedback_address();
  routes.post("/api/feedback/compose", [address](const httplib::Request& req) {
    const Json body = body_fields(req, {{"category", FieldType::Text, true},
                                        {"message", FieldType::Text, true},
                                        {"area", FieldType::Text, false, Json("")},
                                        {"include_diagnostics", FieldType::Boolean, false, Json(false)},
                                        {"open_mail", FieldType::Boolean, false, Json(true)}});
    app::FeedbackRequest request;
    request.category = body["category"].get<std::string>();
    request.message = body["message"].get<std::string>();
    request.area = body["area"].get<std::string>();
    request.include_diagnostics = body["include_diagnostics"].get<bool>();
    request.open_mail = body["open_mail"].get<bool>();
    // The service's own check runs before anything is composed. A problem it reports becomes a
    // FieldError, so the answer is 422 with that text as detail, just like a type mismatch.
    if (std::optional<std::string> problem = app::feedback_request_problem(request)) throw FieldError(*problem);
    return app::compose_feedback(request, address);
  });
}

}  // namespace tallyleaf::api

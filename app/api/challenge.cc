// Route group: the challenge's setup, its days off and words logged by hand.
#include "app/api/routes.h"
#include "app/services/edits.h"

namespace tallyleaf::api {

// Each route hands its whole checked body to one service operation, and body_fields keeps
// undeclared keys, so extra keys in the request reach the service as well.
void register_challenge_routes(Routes& routes) {
  routes.post("/api/challenge", [](const httplib::Request& req) {
    // A missing name becomes "", a missing baseline_mode becomes "current" and a missing
    // baseline_number becomes null. Start, end and goal must be present, and a goal sent as 2.0
    // reaches the service as 2.
    return app::save_challenge(body_fields(req, {{"name", FieldType::Text, false, Json("")},
                                                 {"start", FieldType::Text, true},
                                                 {"end", FieldType::Text, true},
                                                 {"goal", FieldType::Integer, true},
                                                 {"baseline_mode", FieldType::Text, false, Json("current")},
                                                 {"baseline_number", FieldType::IntegerOrNull, false, Json()}}));
  });
  routes.post("/api/challenge/rest", [](const httplib::Request& req) {
    // Both lists default to empty arrays, so a body of {} still reaches set_rest_days. Weekdays
    // sent as 3.0 arrive as 3; their range is not checked here.
    return app::set_rest_days(body_fields(req, {{"rest_weekdays", FieldType::IntegerList, false, Json::array()},
                                                {"days_off", FieldType::TextList, false, Json::array()}}));
  });
  routes.post("/api/challenge/manual", [](const httplib::Request& req) {
    // Both fields are required, so an empty body answers 422 with one sentence for each missing
    // field.
    return app::set_manual_words(
        body_fields(req, {{"date", FieldType::Text, true}, {"words", FieldType::Integer, true}}));
  });
}

}  // namespace tallyleaf::api

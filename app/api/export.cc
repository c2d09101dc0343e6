// Route group: the chapter table exports (preview, download, saving beside
// the chapters, showing the saved file) under /api/export.
#include "app/api/download.h"
#include "app/api/routes.h"
#include "app/services/exports.h"

namespace tallyleaf::api {

namespace {

// The export options of a request: from the query for GET, the body for POST.
app::ExportOptions export_options(const httplib::Request& req, bool from_query) {
  // A default-built ExportOptions supplies every fallback, so a field left out of the request
  // keeps the value the options type starts with.
  const app::ExportOptions defaults;
  const std::initializer_list<Field> fields = {
      {"format", FieldType::Text, false, Json(defaults.format)},
      {"cols", FieldType::Text, false, Json(defaults.cols)},
      {"scope", FieldType::Text, false, Json(defaults.scope)},
      {"total", FieldType::Boolean, false, Json(defaults.total)},
  };
  // For GET the values come from the query, where total reads "true", "1", "false" or "0". For
  // POST they come from the JSON body, where total must be a real JSON boolean.
  const Json f = from_query ? query_fields(req, fields) : body_fields(req, fields);
  // Each get below finds its key, because check_fields filled every absent field from its
  // fallback.
  app::ExportOptions options;
  options.format = f["format"].get<std::string>();
  options.cols = f["cols"].get<std::string>();
  options.scope = f["scope"].get<std::string>();
  options.total = f["total"].get<bool>();
  return options;
}

}  // namespace

void register_export_routes(Routes& routes) {
  routes.get("/api/export", [](const httplib::Request& req) { return app::export_table(export_options(req, true)); });
  routes.get_raw("/api/export/download", [](const httplib::Request& req, httplib::Response& res) {
    // The download runs the same export as the preview, then sends the export's text as the body
    // instead of the JSON record.
    const Json exported = app::export_table(export_options(req, true));
    // The export's file name goes through attachment_disposition, so quotes, slashes and control
    // characters in it stay out of the header. If a later step throws, guarded erases this header
    // before writing the JSON error.
    res.set_header("Content-Disposition", attachment_disposition(exported["filename"].get<std::string>()));
    res.set_content(exported["text"].get<std::string>(), exported["mime"].get<std::string>().c_str());
  });
  routes.post("/api/export/save",
              [](const httplib::Request& req) { return app::save_table_export(export_options(req, false)); });
  routes.post("/api/export/reveal", [](const httplib::Request& req) {
    const Json body = body_fields(req, {{"name", FieldType::Text, true}});
    // Only the name comes from the body; the service decides which saved file that name stands
    // for.
    return app::reveal_export(body["name"].get<std::string>());
  });
}

}  // namespace tallyleaf::api

#include "page_layout.h"

#include "web_text.h"

namespace quillan::serve {
namespace {

struct NavItem {
  Section section;
  const char* path;
  const char* label;
};
constexpr NavItem kNav[] = {
    {Section::kOverview, "/", "Overview"},
    {Section::kDevices, "/devices", "Devices"},
    {Section::kEvents, "/events", "Events"},
    {Section::kConflicts, "/conflicts", "Conflicts"},
};

}  // namespace

WebResponse TextResponse(int status, const std::string& text) {
  return {status, "text/plain; charset=utf-8", text + "\n"};
}

WebResponse Page(const std::string& title, Section section, const std::string& main,
                 const std::string& stream) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>" + Html(title) + " · Quillan</title>"
      "<link rel=\"icon\" href=\"/assets/icon.svg\" type=\"image/svg+xml\">"
      "<link rel=\"stylesheet\" href=\"/assets/quillan.css\">"
      "<script src=\"/assets/quillan.js\" defer></script></head><body>"
      "<header><span class=\"brand\">Quillan</span><nav aria-label=\"Pages\">";
  for (const NavItem& item : kNav) {
    html += std::string("<a href=\"") + item.path + "\"";
    if (item.section == section) html += " aria-current=\"page\"";
    html += std::string(">") + item.label + "</a>";
  }
  html += "</nav></header><main";
  if (!stream.empty()) html += " data-stream=\"" + Html(stream) + "\"";
  // What the live stream changes is said here too, politely, for those
  // who hear the page rather than see it.
  html += "><h1>" + Html(title) + "</h1>" + main +
          "<div id=\"live-news\" class=\"visually-hidden\" role=\"status\" aria-live=\"polite\">"
          "</div></main></body></html>\n";
  return {200, "text/html; charset=utf-8", html};
}

WebResponse ErrorPage(int status, const std::string& message) {
  WebResponse page = Page("Error " + std::to_string(status), Section::kNone,
                          "<p class=\"error\">" + Html(message) + "</p>");
  page.status = status;
  return page;
}

}  // namespace quillan::serve

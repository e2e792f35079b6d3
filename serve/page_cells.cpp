#include "page_cells.h"

#include "web_text.h"

namespace quillan::serve {

std::string Cell(const char* heading, const std::string& html, const char* cls) {
  return std::string("<td data-label=\"") + heading + "\"" +
         (cls ? std::string(" class=\"") + cls + "\"" : "") + ">" + html + "</td>";
}

std::string TextCell(const char* heading, const std::string& text, const char* cls) {
  return Cell(heading, Html(text), cls);
}

std::string TimeCell(const char* heading, Millis time) { return Cell(heading, TimeHtml(time)); }

std::string MacCell(const char* heading, const std::string& mac) {
  return Cell(heading, MacLinkHtml(mac), "mono");
}

std::string Badge(const std::string& word) {
  return "<span class=\"badge\" data-state=\"" + Html(word) + "\">" + Html(word) + "</span>";
}

std::string TimeHtml(Millis time) {
  if (time <= 0) return "-";
  const std::string exact = TimeText(time);
  return "<time datetime=\"" + exact + "\" title=\"" + exact + "\" tabindex=\"0\">" + exact +
         "</time>";
}

std::string MacLinkHtml(const std::string& mac) {
  return "<a href=\"/device/" + Html(UrlEncode(mac)) + "\">" + Html(mac) + "</a>";
}

std::string EventKindHtml(const Event& e) {
  std::string html = Badge(inventory::EventKindName(e.kind));
  if (!e.otherMac.empty())
    html += " <span class=\"other-mac\">with <span class=\"mono\">" + MacLinkHtml(e.otherMac) +
            "</span></span>";
  return html;
}

}  // namespace quillan::serve

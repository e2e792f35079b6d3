// A request as the pages see it (path and query), and what they answer;
// kept apart from the HTTP library so that pages are plain functions.
#pragma once

#include <map>
#include <string>

namespace quillan::serve {

struct WebRequest {
  std::string path;
  std::map<std::string, std::string> query;  // a repeated name keeps its first value
  std::string Param(const std::string& name) const {
    const auto found = query.find(name);
    return found == query.end() ? std::string() : found->second;
  }
};

struct WebResponse {
  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::string body;
};

WebResponse TextResponse(int status, const std::string& text);

}  // namespace quillan::serve

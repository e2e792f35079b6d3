// A request as the pages see it (path and query), and what they answer;
// kept apart from the HTTP library so that pages are plain functions.
#pragma once

#include <functional>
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
  WebResponse() = default;
  WebResponse(int s, std::string type, std::string text)
      : status(s), contentType(std::move(type)), body(std::move(text)) {}

  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::string body;
  // An answer too large to hold whole (an export): what follows `body`,
  // asked for a piece at a time while the client takes them. Sets `piece`
  // and returns true while there is more; false at the end, or with
  // `error` set when the rest cannot be had (the connection is then cut,
  // which tells the client that the answer is not whole).
  std::function<bool(std::string& piece, std::string& error)> rest;
};

WebResponse TextResponse(int status, const std::string& text);

}  // namespace quillan::serve

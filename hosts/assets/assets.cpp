/*
 * Serves the page's files from resources linked into the program and builds the script each host
 * puts into the page. A page path is cleaned, looked up, and returned as a view into the resource
 * together with the handle that keeps it alive. The runtime builders join a host's transport text
 * with the shared core inside one function, and the HTTP one first fills in its two marks. Script
 * injection works on any HTML text, without consulting the resources.
 */
#include "hosts/assets/assets.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>

extern "C" {
GResource* corvane_page_get_resource(void);
GResource* corvane_runtime_get_resource(void);
}

namespace corvane::assets {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && lower(s.substr(0, prefix.size())) == prefix;
}

// A resource path free of empty, "." and ".." elements, or empty text.
std::string cleanPath(std::string_view path) {
  // Cutting first means "/a.js?v=../b" is judged as "/a.js", and "?x" alone becomes empty and so
  // gives the document.
  size_t cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.empty() || path == "/") return "/index.html";
  if (path.front() != '/') return {};
  std::string_view rest = path.substr(1);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view element = rest.substr(0, slash);
    // "/a//b" is refused for its empty element. A NUL is refused because the lookup takes a C
    // string, which would end there and name a different file.
    if (element.empty() || element == "." || element == ".." || element.find('\0') != std::string_view::npos) return {};
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
    if (rest.empty()) return {};  // a trailing "/" names a folder
  }
  return std::string(path);
}

std::optional<Asset> lookupIn(GResource* resource, const std::string& path) {
  GBytes* bytes = g_resource_lookup_data(resource, path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) return std::nullopt;
  gsize size = 0;
  const void* data = g_bytes_get_data(bytes, &size);
  Asset asset;
  // The view points into the GBytes, so no file content is copied; a caller that drops keep must
  // stop using bytes too.
  asset.bytes = std::string_view(data != nullptr ? static_cast<const char*>(data) : "", size);
  asset.mimeType = mimeTypeFor(path);
  // Takes over the reference the lookup returned, and the last copy of keep releases it.
  asset.keep = std::shared_ptr<const void>(
      bytes, [](const void* b) { g_bytes_unref(static_cast<GBytes*>(const_cast<void*>(b))); });
  return asset;
}

std::string runtimeText(const char* name) {
  // A name that is not in the runtime resource gives empty text instead of an error. The copy lets
  // the text outlive the asset.
  auto asset = lookupIn(corvane_runtime_get_resource(), name);
  return asset ? std::string(asset->bytes) : std::string();
}

// Host transport and the shared core in one function scope, so nothing leaks into the page.
std::string wrapRuntime(const std::string& transport) {
  return "(function () {\n\"use strict\";\n" + transport + runtimeText("/core.js") + "})();\n";
}

}  // namespace

std::string mimeTypeFor(std::string_view name) {
  size_t slash = name.rfind('/');
  // Only the last path element is searched for a dot, so "/v1.2/readme" has no extension and falls
  // to the generic type, while "/a/Logo.PNG" is lowered to ".png".
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  size_t dot = base.rfind('.');
  std::string ext = dot == std::string_view::npos ? std::string() : lower(base.substr(dot));
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".map", "application/json; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
  };
  for (const auto& [e, type] : types)
    if (ext == e) return type;
  return "application/octet-stream";
}

std::optional<Asset> lookup(std::string_view path) {
  std::string clean = cleanPath(path);
  if (clean.empty()) return std::nullopt;
  return lookupIn(corvane_page_get_resource(), clean);
}

std::string webkitRuntime() { return wrapRuntime(runtimeText("/webkit.js")); }

std::string httpRuntime(std::string_view token, bool pageDialogs) {
  std::string transport = runtimeText("/http.js");
  const std::string dialogsMark = "@DIALOGS@";
  // Both marks are replaced at their first occurrence only, and before the replies text is put in
  // front, so that text is never altered.
  if (size_t d = transport.find(dialogsMark); d != std::string::npos)
    transport.replace(d, dialogsMark.size(), pageDialogs ? "page" : "");
  std::string safe;
  for (char c : token)  // the token is hex; anything else must not reach a script literal
    if (std::isalnum(static_cast<unsigned char>(c))) safe += c;
  const std::string mark = "@TOKEN@";
  size_t at = transport.find(mark);
  if (at != std::string::npos) transport.replace(at, mark.size(), safe);
  return wrapRuntime(runtimeText("/replies.js") + transport);
}

std::string serverRuntime() { return wrapRuntime(runtimeText("/replies.js") + runtimeText("/server.js")); }

std::string injectScript(std::string_view html, std::string_view script) {
  // "</script" inside the script would end the element early.
  std::string body(script);
  // "</script" becomes "<\/script", which a JavaScript string reads as the same text. The body
  // grows by one character each time, so it is lowered again for every search to keep the offsets
  // right.
  for (size_t at = 0; (at = lower(body).find("</script", at)) != std::string::npos; at += 2)
    body.replace(at, 2, "<\\/");
  std::string element = "<script>" + body + "</script>";
  // Lowering keeps the length, so an offset found in low is also valid in html.
  std::string low = lower(html);
  size_t at = 0;
  while ((at = low.find("<head", at)) != std::string::npos) {
    char next = at + 5 < low.size() ? low[at + 5] : '\0';
    // The character after "<head" tells the tag from longer names: "<header>" has an "e" there and
    // is passed over, while "<head lang=en>" is accepted.
    if (next == '>' || std::isspace(static_cast<unsigned char>(next))) {
      size_t close = low.find('>', at);
      if (close == std::string::npos) break;
      std::string out(html);
      out.insert(close + 1, element);
      return out;
    }
    at += 5;
  }
  return element + std::string(html);
}

bool isBrowserAddress(std::string_view url) {
  return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://") || startsWithNoCase(url, "mailto:");
}

}  // namespace corvane::assets

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The page's files compiled into the program, and the bridge runtime that each host
// injects into the page before the page's own scripts run.
namespace corvane::assets {

struct Asset {
  std::string_view bytes;  // valid as long as `keep` lives
  std::string mimeType;    // text types carry "; charset=utf-8"
  std::shared_ptr<const void> keep;
};

// Looks up a page path such as "/", "/index.html" or "/assets/js/main.js" ("/" is the
// document). A query or fragment is ignored; paths with "." or ".." elements, or
// that name no file, give nothing.
std::optional<Asset> lookup(std::string_view path);

// MIME type for a file name, by its extension.
std::string mimeTypeFor(std::string_view name);

// The runtime script for a host. `webkit` talks to the desktop shell's message
// handler; `http` talks to the browser host, `token` embedded (`pageDialogs`: the page
// opens its own picker instead of native dialogs); `server` talks to corvane-server
// with the session cookie and the CSRF token the document carries.
std::string webkitRuntime();
std::string httpRuntime(std::string_view token, bool pageDialogs = false);
std::string serverRuntime();

// Inserts a <script> element with `script` right after the document's <head> tag
// (or at the very start when there is none), so that it runs before any other.
std::string injectScript(std::string_view html, std::string_view script);

// Whether an address may be handed to the desktop's browser: http, https and mailto
// only, so that a page can never make the desktop open a local file or program.
bool isBrowserAddress(std::string_view url);

}  // namespace corvane::assets

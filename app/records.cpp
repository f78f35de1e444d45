#include "app/records.h"

#include <cmath>
#include <cstdint>

namespace corvane {

namespace {

// The value under key, or null when it is missing or null (the zero value stays).
const json* present(const json& j, std::string_view key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return nullptr;
  return &*it;
}

[[noreturn]] void wrongKind(std::string_view key, std::string_view expected) {
  throw BridgeDecodeError(wrongKindMessage(key, expected));
}

// A NUL would cut a path or text short wherever it is handed on as a C string.
void refuseNul(std::string_view key, const std::string& text) {
  if (text.find('\0') != std::string::npos) {
    throw BridgeDecodeError("key \"" + std::string(key) + "\": text holds a NUL character");
  }
}

}  // namespace

std::string wrongKindMessage(std::string_view key, std::string_view expected) {
  std::string m = "key \"";
  m += key;
  m += "\": expected ";
  m += expected;
  return m;
}

void readField(const json& j, std::string_view key, std::string& out) {
  const json* v = present(j, key);
  if (v == nullptr) return;
  if (!v->is_string()) wrongKind(key, expectedKind<std::string>());
  refuseNul(key, v->get_ref<const std::string&>());
  out = v->get<std::string>();
}

void readField(const json& j, std::string_view key, bool& out) {
  const json* v = present(j, key);
  if (v == nullptr) return;
  if (!v->is_boolean()) wrongKind(key, expectedKind<bool>());
  out = v->get<bool>();
}

void readField(const json& j, std::string_view key, int64_t& out) {
  const json* v = present(j, key);
  if (v == nullptr) return;
  // A number beyond the field's range is of the wrong kind, never cast.
  if (v->is_number_unsigned()) {
    if (v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) wrongKind(key, expectedKind<int64_t>());
    out = v->get<int64_t>();
    return;
  }
  if (v->is_number_integer()) {
    out = v->get<int64_t>();
    return;
  }
  if (v->is_number_float()) {
    double d = v->get<double>();
    // A whole number written with a fraction part (5.0) still fits an integer field.
    if (d >= -0x1p63 && d < 0x1p63 && d == std::trunc(d)) {
      out = static_cast<int64_t>(d);
      return;
    }
  }
  wrongKind(key, expectedKind<int64_t>());
}

void readField(const json& j, std::string_view key, double& out) {
  const json* v = present(j, key);
  if (v == nullptr) return;
  if (!v->is_number()) wrongKind(key, expectedKind<double>());
  out = v->get<double>();
}

void readField(const json& j, std::string_view key, std::vector<std::string>& out) {
  const json* v = present(j, key);
  if (v == nullptr) return;
  if (!v->is_array()) wrongKind(key, expectedKind<std::vector<std::string>>());
  out.clear();
  for (const auto& item : *v) {
    if (item.is_null()) {
      out.emplace_back();
    } else if (item.is_string()) {
      refuseNul(key, item.get_ref<const std::string&>());
      out.push_back(item.get<std::string>());
    } else {
      wrongKind(key, kExpectedTextMembers);
    }
  }
}

void requireRecord(const json& j, std::string_view name) {
  if (!j.is_object()) throw BridgeDecodeError("expected a " + std::string(name) + " record");
}

json encoderMapToJson(const std::vector<std::pair<std::string, bool>>& flags) {
  json out = json::object();
  for (const char* name : kEncoderNames) out[name] = false;
  for (const auto& [name, available] : flags) out[name] = available;
  return out;
}

std::string toJsonText(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace corvane

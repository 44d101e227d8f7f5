/*
 * Builds JSON as text while values are added. The adders of JsonObject turn a value into JSON and
 * pass it to Field, which joins it to the rest; JsonArray keeps the finished text of its objects.
 */
#include "json_writer.h"

#include <cstdio>

#include "utf8_sequence.h"

namespace qlsign::tool {
namespace {

void AppendEscaped(std::string& out, unsigned char c) {
  if (c == '"' || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
  } else if (c < 0x20) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", c);
    out += escape;
  } else {
    out += static_cast<char>(c);
  }
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const Utf8Sequence sequence = FirstUtf8Sequence(text);
    if (!sequence.valid) {
      out += kUtf8Replacement;
    } else if (sequence.length == 1) {
      AppendEscaped(out, static_cast<unsigned char>(text[0]));
    } else {
      out += text.substr(0, sequence.length);
    }
    // Invalid input is stepped over by the reported length too, so the loop ends only if that
    // length is at least 1.
    text.remove_prefix(sequence.length);
  }
  return out + "\"";
}

// `value` must already be JSON, since it goes in unchanged; the key is escaped here. Duplicate
// keys are not looked for.
JsonObject& JsonObject::Field(std::string_view key, std::string_view value) {
  if (!fields_.empty()) fields_ += ", ";
  fields_ += JsonString(key);
  fields_ += ": ";
  fields_ += value;
  return *this;
}

JsonObject& JsonObject::String(std::string_view key, std::string_view text) {
  return Field(key, JsonString(text));
}

JsonObject& JsonObject::StringOrNull(std::string_view key, const std::optional<std::string>& text) {
  return text ? String(key, *text) : Null(key);
}

JsonObject& JsonObject::Number(std::string_view key, int64_t number) {
  return Field(key, std::to_string(number));
}

JsonObject& JsonObject::Boolean(std::string_view key, bool value) {
  return Field(key, value ? "true" : "false");
}

JsonObject& JsonObject::Null(std::string_view key) {
  return Field(key, "null");
}

JsonObject& JsonObject::Array(std::string_view key, const JsonArray& array) {
  return Field(key, array.text());
}

JsonArray& JsonArray::Add(const JsonObject& object) {
  // Stores the text as it is now, so fields added to the object later do not appear in the array.
  objects_.push_back(object.text());
  return *this;
}

std::string JsonArray::text() const {
  std::string out = "[";
  for (size_t i = 0; i < objects_.size(); ++i) {
    if (i != 0) out += ", ";
    out += objects_[i];
  }
  return out + "]";
}

std::string JsonArray::Document() const {
  if (objects_.empty()) return "[]\n";
  std::string out = "[\n";
  for (size_t i = 0; i < objects_.size(); ++i) {
    // The comma follows all but the last object, because JSON allows none before the closing
    // bracket.
    out += "  " + objects_[i] + (i + 1 < objects_.size() ? ",\n" : "\n");
  }
  return out + "]\n";
}

}  // namespace qlsign::tool

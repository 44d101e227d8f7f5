// JSON for the --json output of the listing commands: an array of objects with fixed field
// names, one object a line, so that scripts parse it and people can still read it.
#ifndef QLSIGN_TOOL_JSON_WRITER_H
#define QLSIGN_TOOL_JSON_WRITER_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlsign::tool {

// `text` as a JSON string, quotes included: '"' and '\' escaped, every control character
// (U+0000 to U+001F) as \u00XX, everything else kept as UTF-8. Each byte that does not belong to
// a valid UTF-8 sequence becomes U+FFFD, so the result is always valid JSON.
[[nodiscard]] std::string JsonString(std::string_view text);

class JsonArray;

// One object; fields appear in the order they are added.
class JsonObject {
 public:
  JsonObject& String(std::string_view key, std::string_view text);
  // The text, or null when there is none.
  JsonObject& StringOrNull(std::string_view key, const std::optional<std::string>& text);
  JsonObject& Number(std::string_view key, int64_t number);
  JsonObject& Boolean(std::string_view key, bool value);
  JsonObject& Null(std::string_view key);
  JsonObject& Array(std::string_view key, const JsonArray& array);

  [[nodiscard]] std::string text() const { return "{" + fields_ + "}"; }

 private:
  JsonObject& Field(std::string_view key, std::string_view value);
  std::string fields_;
};

class JsonArray {
 public:
  JsonArray& Add(const JsonObject& object);

  [[nodiscard]] bool empty() const { return objects_.empty(); }
  // "[" and the objects on one line.
  [[nodiscard]] std::string text() const;
  // "[", each object on a line of its own, "]", and a line end: what the commands print.
  [[nodiscard]] std::string Document() const;

 private:
  std::vector<std::string> objects_;
};

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_JSON_WRITER_H

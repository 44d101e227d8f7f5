// Test vectors as text: blocks of "Key: value" lines, separated by blank lines, "#" starting a
// comment line. A test names the keys it takes; a key it does not take, a key given twice, a key
// missing, a line that is no "Key: value" and a value that is not what the test reads it as are
// all fatal, and every such failure names the file and line. Byte values are hex.
//
// Reading happens when GoogleTest collects a parametrised suite's cases (INSTANTIATE_TEST_SUITE_P
// over ReadVectorFile), before any test runs: a broken file stops the program with its message.
// Inside a test, a fault of the test's own (a key it did not name) fails that test.
#ifndef QLSIGN_TESTS_COMMON_VECTOR_FILE_H
#define QLSIGN_TESTS_COMMON_VECTOR_FILE_H

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/hex.h"

namespace qlsign::test {

class VectorFileError : public std::runtime_error {
 public:
  VectorFileError(const std::string& where, const std::string& message)
      : std::runtime_error(where + ": " + message) {}
};

// The keys a test takes from each block of a file.
struct VectorKeys {
  std::vector<std::string> required;
  std::vector<std::string> optional;

  [[nodiscard]] bool Takes(std::string_view key) const {
    return std::find(required.begin(), required.end(), key) != required.end() ||
           std::find(optional.begin(), optional.end(), key) != optional.end();
  }

  [[nodiscard]] std::string List() const {
    std::string list;
    for (const std::string& key : required) list += (list.empty() ? "" : ", ") + key;
    for (const std::string& key : optional)
      list += (list.empty() ? "" : ", ") + key + " (optional)";
    return list;
  }
};

// One block: its values by key, and where each came from.
class Vector {
 public:
  Vector(std::string file, int line, VectorKeys keys)
      : file_(std::move(file)), line_(line), keys_(std::move(keys)) {}

  // "path/cipher.txt:12", the line of the block's first key.
  [[nodiscard]] std::string Where() const { return WhereLine(line_); }

  [[nodiscard]] bool Has(std::string_view key) const {
    Taken(key);
    return values_.find(key) != values_.end();
  }

  [[nodiscard]] const std::string& Text(std::string_view key) const { return Entry(key).text; }

  [[nodiscard]] std::vector<std::uint8_t> Bytes(std::string_view key) const {
    const Value& value = Entry(key);
    std::optional<std::vector<std::uint8_t>> bytes = DecodeHex(value.text);
    if (!bytes) throw VectorFileError(WhereLine(value.line), std::string(key) + " is not hex");
    return *std::move(bytes);
  }

  // A decimal number without sign.
  [[nodiscard]] std::uint64_t Number(std::string_view key) const {
    const Value& value = Entry(key);
    const bool digits = !value.text.empty() && value.text.size() <= 19 &&
                        std::all_of(value.text.begin(), value.text.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) {
      throw VectorFileError(WhereLine(value.line), std::string(key) + " is not a decimal number");
    }
    return std::stoull(value.text);
  }

  // Called by the reader only.
  void Add(int line, std::string key, std::string text) {
    if (!keys_.Takes(key)) {
      throw VectorFileError(WhereLine(line),
                            "unknown key \"" + key + "\"; this test takes " + keys_.List());
    }
    const auto [at, added] = values_.try_emplace(std::move(key), Value{std::move(text), line});
    if (!added) throw VectorFileError(WhereLine(line), "\"" + at->first + "\" given twice");
  }

  void RequireComplete() const {
    for (const std::string& key : keys_.required) {
      if (values_.find(key) == values_.end()) {
        throw VectorFileError(Where(), "the block has no \"" + key + "\"");
      }
    }
  }

 private:
  struct Value {
    std::string text;
    int line = 0;
  };

  [[nodiscard]] std::string WhereLine(int line) const { return file_ + ":" + std::to_string(line); }

  void Taken(std::string_view key) const {
    if (!keys_.Takes(key)) {
      throw VectorFileError(Where(), "the test reads \"" + std::string(key) +
                                         "\", which it did not name; it named " + keys_.List());
    }
  }

  [[nodiscard]] const Value& Entry(std::string_view key) const {
    Taken(key);
    const auto found = values_.find(key);
    if (found == values_.end()) {
      throw VectorFileError(Where(), "the block has no \"" + std::string(key) + "\"");
    }
    return found->second;
  }

  std::string file_;
  int line_;
  VectorKeys keys_;
  std::map<std::string, Value, std::less<>> values_;
};

inline std::string_view TrimmedRight(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

inline bool IsKeyCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

// Every block of `relativePath` below the fixtures folder, in file order.
inline std::vector<Vector> ReadVectorFile(const std::string& relativePath, const VectorKeys& keys) {
  const std::string path = std::string(QLSIGN_FIXTURES_DIR) + "/" + relativePath;
  // Binary, so that the text reads the same on both hosts; a carriage return is trimmed below.
  std::ifstream file(path, std::ios::binary);
  if (!file) throw VectorFileError(path, "cannot be opened");
  std::vector<Vector> vectors;
  std::optional<Vector> block;
  const auto endBlock = [&] {
    if (!block) return;
    block->RequireComplete();
    vectors.push_back(*std::move(block));
    block.reset();
  };
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    const std::string_view text = TrimmedRight(line);
    if (text.empty()) {
      endBlock();
      continue;
    }
    if (text.front() == '#') continue;
    const std::size_t colon = text.find(':');
    const std::string_view key = text.substr(0, std::min(colon, text.size()));
    if (colon == std::string_view::npos || key.empty() ||
        !std::all_of(key.begin(), key.end(), IsKeyCharacter) ||
        (colon + 1 < text.size() && text[colon + 1] != ' ')) {
      throw VectorFileError(path + ":" + std::to_string(number), "not a \"Key: value\" line");
    }
    const std::string_view value = colon + 2 <= text.size() ? text.substr(colon + 2) : "";
    if (!block) block.emplace(path, number, keys);
    block->Add(number, std::string(key), std::string(value));
  }
  if (file.bad()) throw VectorFileError(path, "could not be read");
  endBlock();
  if (vectors.empty()) throw VectorFileError(path, "holds no vectors");
  return vectors;
}

// GoogleTest shows a case's parameter as where it came from.
inline void PrintTo(const Vector& vector, std::ostream* out) {
  *out << vector.Where();
}

// A GoogleTest case name from a vector's text: letters and digits kept, anything else '_'.
inline std::string CaseName(std::string_view text) {
  std::string name(text);
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
      '_');
  return name;
}

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_COMMON_VECTOR_FILE_H

// The vectors reader on small files of its own (tests/fixtures/vector_reader): what a good file
// gives, and that every fault stops the read with the file and line it is on.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/hex.h"
#include "common/vector_file.h"

namespace qlsign::test {
namespace {

const VectorKeys kKeys{{"Name", "Bytes"}, {"Count"}};

std::string PathOf(const std::string& file) {
  return std::string(QLSIGN_FIXTURES_DIR) + "/vector_reader/" + file;
}

TEST(VectorFile, ReadsBlocksBetweenBlankLinesAndComments) {
  const std::vector<Vector> vectors = ReadVectorFile("vector_reader/good.txt", kKeys);
  ASSERT_EQ(vectors.size(), 2u);
  EXPECT_EQ(vectors[0].Where(), PathOf("good.txt") + ":4");
  EXPECT_EQ(vectors[0].Text("Name"), "first");
  EXPECT_EQ(vectors[0].Bytes("Bytes"), (std::vector<std::uint8_t>{0x00, 0xFF, 0x10}));
  EXPECT_TRUE(vectors[0].Has("Count"));
  EXPECT_EQ(vectors[0].Number("Count"), 7u);  // the carriage return is not part of the value
  EXPECT_EQ(vectors[1].Where(), PathOf("good.txt") + ":9");
  EXPECT_EQ(vectors[1].Text("Name"), "second");
  EXPECT_TRUE(vectors[1].Bytes("Bytes").empty());
  EXPECT_FALSE(vectors[1].Has("Count"));
}

struct Fault {
  const char* file;
  int line;
  const char* says;
};

class VectorFileFaults : public ::testing::TestWithParam<Fault> {};

// Faults of the file: the read itself fails. Faults of a value: reading that value fails.
TEST_P(VectorFileFaults, NameTheFileAndLine) {
  const Fault& fault = GetParam();
  const std::string where = PathOf(fault.file) + ":" + std::to_string(fault.line) + ": ";
  try {
    for (const Vector& vector : ReadVectorFile(std::string("vector_reader/") + fault.file, kKeys)) {
      (void)vector.Bytes("Bytes");
      if (vector.Has("Count")) (void)vector.Number("Count");
    }
    ADD_FAILURE() << "no error";
  } catch (const VectorFileError& error) {
    EXPECT_EQ(std::string(error.what()).rfind(where, 0), 0u) << error.what();
    EXPECT_NE(std::string(error.what()).find(fault.says), std::string::npos) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Files, VectorFileFaults,
                         ::testing::Values(Fault{"unknown_key.txt", 5, "unknown key \"Colour\""},
                                           Fault{"repeated_key.txt", 2, "\"Name\" given twice"},
                                           Fault{"missing_key.txt", 4, "no \"Name\""},
                                           Fault{"no_colon.txt", 2, "not a \"Key: value\" line"},
                                           Fault{"no_space.txt", 2, "not a \"Key: value\" line"},
                                           Fault{"bad_hex.txt", 2, "Bytes is not hex"},
                                           Fault{"odd_hex.txt", 2, "Bytes is not hex"},
                                           Fault{"bad_number.txt", 3,
                                                 "Count is not a decimal number"}),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                           const std::string file = info.param.file;
                           return CaseName(file.substr(0, file.find('.')));
                         });

TEST(VectorFile, AFileWithoutVectorsOrThatIsMissingIsAnError) {
  for (const char* file : {"no_vectors.txt", "absent.txt"}) {
    SCOPED_TRACE(file);
    EXPECT_THROW(ReadVectorFile(std::string("vector_reader/") + file, kKeys), VectorFileError);
  }
}

// A key the test reads but did not name is the test's own fault, and fails it.
TEST(VectorFile, AKeyTheTestDidNotNameCannotBeRead) {
  const std::vector<Vector> vectors = ReadVectorFile("vector_reader/good.txt", kKeys);
  EXPECT_THROW((void)vectors[0].Text("Colour"), VectorFileError);
  EXPECT_THROW((void)vectors[0].Has("Colour"), VectorFileError);
}

TEST(Hex, DecodesEitherCaseAndRefusesAnythingElse) {
  EXPECT_EQ(DecodeHex("00aBFf"), (std::vector<std::uint8_t>{0x00, 0xAB, 0xFF}));
  EXPECT_EQ(DecodeHex(""), std::vector<std::uint8_t>{});
  for (const char* bad : {"0", "0g", " 00", "00 ", "+1", "x0"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(DecodeHex(bad).has_value());
  }
  EXPECT_THROW(FromHex("abc"), std::invalid_argument);
}

}  // namespace
}  // namespace qlsign::test

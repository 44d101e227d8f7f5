// The openssl command line as an independent party in tests: files in a folder of the test's own,
// and commands run on them.
#ifndef QLSIGN_TESTS_EXPORTS_OPENSSL_COMMAND_H
#define QLSIGN_TESTS_EXPORTS_OPENSSL_COMMAND_H

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qlsign::test {

class OpenSslFolder {
 public:
  OpenSslFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "qlsign-openssl-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
  }
  OpenSslFolder(const OpenSslFolder&) = delete;
  OpenSslFolder& operator=(const OpenSslFolder&) = delete;
  ~OpenSslFolder() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  // The path of `name` in the folder.
  [[nodiscard]] std::string operator/(const std::string& name) const {
    return (folder_ / name).string();
  }

  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream(folder_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return *this / name;
  }

  [[nodiscard]] std::vector<std::uint8_t> Read(const std::string& name) const {
    std::ifstream file(folder_ / name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>());
  }

  // Runs `openssl ARGUMENTS` with its output in the folder's file "openssl.out"; true when it
  // exits with 0. The arguments are paths of the folder and fixtures, none with blanks.
  [[nodiscard]] bool Run(const std::string& arguments) const {
    const std::string command = "openssl " + arguments + " >" + (*this / "openssl.out") + " 2>&1";
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  [[nodiscard]] std::string Output() const {
    const std::vector<std::uint8_t> bytes = Read("openssl.out");
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_EXPORTS_OPENSSL_COMMAND_H

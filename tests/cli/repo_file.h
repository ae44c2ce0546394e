// The text of a file of the repository, for the tests that hold the manual
// page and the completions to the command line's tables.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace cfg {

inline std::string repoFile(const std::string& path) {
  std::ifstream in(std::string(CFGPULL_TESTS_DIR) + "/../" + path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace cfg

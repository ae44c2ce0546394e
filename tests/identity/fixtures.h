// Files under tests/fixtures, found next to this source file.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace cfg::testing {

inline std::string fixture(const std::string& relative) {
  std::string here = __FILE__;
  std::string root = here.substr(0, here.rfind("/identity/"));
  std::ifstream in(root + "/fixtures/" + relative, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace cfg::testing

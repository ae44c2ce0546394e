#include "envfile/path_dir.h"

namespace cfg {

std::string pathDir(std::string_view path) {
  size_t slash = path.rfind('/');
  return cleanPath(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

}  // namespace cfg

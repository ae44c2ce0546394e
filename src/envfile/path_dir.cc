#include "envfile/path_dir.h"

#include <filesystem>

namespace cfg {

std::string cleanPath(std::string_view path) {
  std::string out = std::filesystem::path(path).lexically_normal().string();
  // lexically_normal keeps a trailing separator ("a/b/") and an empty result.
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out.empty()) out = ".";
  return out;
}

std::string pathDir(std::string_view path) {
  size_t slash = path.rfind('/');
  return cleanPath(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

}  // namespace cfg

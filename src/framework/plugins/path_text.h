// Lexical POSIX path operations shared by the path and file plugins.
#pragma once
#include <string>
#include <vector>

namespace murmel {

// Folds ".", ".." and repeated "/"; "" becomes "."; ".." above the root stays at the root.
std::string normalize_path_text(const std::string& path);
std::string path_basename(const std::string& path, const std::string& ext);
std::string path_dirname(const std::string& path);
std::string path_extname(const std::string& path);
std::string path_join(const std::vector<std::string>& parts);
std::string path_resolve(const std::vector<std::string>& parts, const std::string& cwd);

}  // namespace murmel

/*
 * Takes the file name after the last slash, ignoring trailing slashes, and returns the text after
 * its last dot.
 */
#include "support/path.hpp"

namespace zorq {

std::string file_extension(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path counts
    // as the name.
    std::string_view name = path.substr(path.find_last_of('/') + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return {};
    return std::string(name.substr(dot + 1));
}

}  // namespace zorq

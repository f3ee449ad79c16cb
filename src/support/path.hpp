// File-name pieces that several readers and writers choose their format by.
#pragma once

#include <string>
#include <string_view>

namespace zorq {

// The text after the last '.' of the path's file name; empty when the name
// has no dot or its only dot is the leading one (".mol2").
std::string file_extension(std::string_view path);

}  // namespace zorq

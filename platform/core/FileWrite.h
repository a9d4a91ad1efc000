#pragma once
// Writing a whole file so that a reader never sees half of it: through a temporary file beside
// it, renamed over the old one. A full disk leaves no cut temporary file behind.
#include <string>
#include <string_view>

namespace tq {

// True when the file now holds exactly bytes; false leaves any old file as it was.
bool replaceFile(const std::string& file, std::string_view bytes);

}  // namespace tq

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hushgate {

// The most characters of a device's or an application's name that a menu row,
// a log row or a notification shows.
inline constexpr std::size_t kShownNameLimit = 60;

// The name as those places show it: whole up to kShownNameLimit characters,
// else its beginning and its end around a "…", kShownNameLimit characters in
// all. The end is kept because that is where names of devices of one model
// differ ("… #2", a serial number). Characters are Unicode code points; a name
// that is not valid UTF-8 is cut only between whole sequences all the same.
// The status, the control interface and the tool tip keep the whole name.
std::string shortenedName(std::string_view name);

// The same, told apart from `others`, the names shown beside it (every
// microphone's, say): where the plain cut would make it read as one of them,
// the stretch around the first character where the two differ is kept as
// well, between two "…", still kShownNameLimit characters at most.
std::string shortenedName(std::string_view name, const std::vector<std::string_view>& others);

}  // namespace hushgate

#include "app/name_shortening.h"

#include <vector>

namespace hushgate {
namespace {

constexpr std::string_view kEllipsis = "\u2026";
// Of the kShownNameLimit characters, the one left over is the ellipsis.
constexpr std::size_t kKeptAtEnd = 19;
constexpr std::size_t kKeptAtStart = kShownNameLimit - 1 - kKeptAtEnd;

bool startsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

}  // namespace

std::string shortenedName(std::string_view name) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (startsCharacter(name[i]) || i == 0) starts.push_back(i);
  if (starts.size() <= kShownNameLimit) return std::string(name);
  std::string shown(name.substr(0, starts[kKeptAtStart]));
  shown += kEllipsis;
  shown += name.substr(starts[starts.size() - kKeptAtEnd]);
  return shown;
}

}  // namespace hushgate

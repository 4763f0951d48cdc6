#include "app/name_shortening.h"

#include <algorithm>
#include <vector>

namespace hushgate {
namespace {

constexpr std::string_view kEllipsis = "\u2026";
// Of the kShownNameLimit characters, the one left over is the ellipsis.
constexpr std::size_t kKeptAtEnd = 19;
constexpr std::size_t kKeptAtStart = kShownNameLimit - 1 - kKeptAtEnd;

// Of a name told apart from another: its beginning, the stretch around the
// difference, its end; the two ellipses take the characters left over.
constexpr std::size_t kKeptAtStartWhenTold = 20;
constexpr std::size_t kKeptAroundDifference = kShownNameLimit - 2 - kKeptAtStartWhenTold - kKeptAtEnd;
constexpr std::size_t kKeptBeforeDifference = 9;

bool startsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// Where each character of `name` begins, then name.size().
std::vector<std::size_t> characterStarts(std::string_view name) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (startsCharacter(name[i]) || i == 0) starts.push_back(i);
  starts.push_back(name.size());
  return starts;
}

// The index of the first character in which `a` and `b` differ (or where the shorter ends).
std::size_t firstDifference(std::string_view a, std::string_view b) {
  const std::vector<std::size_t> starts = characterStarts(a);
  std::size_t character = 0;
  for (; character + 1 < starts.size(); ++character) {
    if (starts[character] >= b.size()) break;
    const std::string_view mine = a.substr(starts[character], starts[character + 1] - starts[character]);
    if (b.substr(starts[character], mine.size()) != mine) break;
  }
  return character;
}

}  // namespace

std::string shortenedName(std::string_view name) {
  std::vector<std::size_t> starts = characterStarts(name);
  starts.pop_back();
  if (starts.size() <= kShownNameLimit) return std::string(name);
  std::string shown(name.substr(0, starts[kKeptAtStart]));
  shown += kEllipsis;
  shown += name.substr(starts[starts.size() - kKeptAtEnd]);
  return shown;
}

std::string shortenedName(std::string_view name, const std::vector<std::string_view>& others) {
  std::string plain = shortenedName(name);
  if (plain.size() == name.size()) return plain;
  // The characters before the first difference are the same in both names, so
  // a cut made there alike shows each its own character.
  std::size_t difference = 0;
  bool clash = false;
  for (std::string_view other : others) {
    if (other == name || shortenedName(other) != plain) continue;
    clash = true;
    difference = std::max(difference, firstDifference(name, other));
  }
  if (!clash) return plain;
  const std::vector<std::size_t> starts = characterStarts(name);
  const std::size_t count = starts.size() - 1;
  const std::size_t from = std::max(kKeptAtStartWhenTold, difference - std::min(difference, kKeptBeforeDifference));
  std::string shown(name.substr(0, starts[kKeptAtStartWhenTold]));
  shown += kEllipsis;
  if (from + kKeptAroundDifference + kKeptAtEnd >= count) {
    shown += name.substr(starts[from]);
    return shown;
  }
  shown += name.substr(starts[from], starts[from + kKeptAroundDifference] - starts[from]);
  shown += kEllipsis;
  shown += name.substr(starts[count - kKeptAtEnd]);
  return shown;
}

}  // namespace hushgate

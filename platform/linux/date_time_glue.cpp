/*
 * Picks the text between a date and a time, and their order, from a language code alone: one
 * binary search in a sorted table, then a few exact comparisons, then a plain space as the
 * default.
 */
#include "platform/linux/date_time_glue.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace hushgate {

namespace {

// The languages CLDR joins with a comma and a space; most others with a space.
// Sorted, for a binary search.
constexpr std::u16string_view kCommaLanguages[] = {
    u"as", u"az", u"be", u"bg", u"bn",  u"brx", u"ceb", u"chr", u"cv", u"cy",  u"de", u"doi", u"el",  u"en",
    u"es", u"et", u"eu", u"fa", u"fil", u"fo",  u"ga",  u"gd",  u"gl", u"ha",  u"he", u"hi",  u"hy",  u"id",
    u"ig", u"is", u"it", u"jv", u"ka",  u"kea", u"kk",  u"km",  u"kn", u"kok", u"ks", u"lo",  u"mai", u"mni",
    u"mr", u"ms", u"nb", u"ne", u"nn",  u"no",  u"or",  u"os",  u"pa", u"pl",  u"pt", u"qu",  u"ro",  u"ru",
    u"sa", u"sc", u"si", u"sl", u"so",  u"sq",  u"su",  u"sw",  u"ta", u"tk",  u"tt", u"uk",  u"uz",  u"yo",
};
// A code added out of order stops the build here; without this check the binary search could miss
// entries that are present.
static_assert(std::is_sorted(std::begin(kCommaLanguages), std::end(kCommaLanguages)));

}  // namespace

DateTimeGlue dateTimeGlue(QStringView language) {
  const std::u16string_view code(language.utf16(), static_cast<size_t>(language.size()));
  // The match is exact and case-sensitive: "en" finds the comma, while "en-US" would fall through
  // to the plain space.
  if (std::binary_search(std::begin(kCommaLanguages), std::end(kCommaLanguages), code)) return {QStringLiteral(", ")};
  // The Arabic comma.
  if (code == u"ar" || code == u"ug" || code == u"ur") return {QStringLiteral("\u060C ")};
  if (code == u"mk") return {QStringLiteral(", \u0432\u043E ")};
  if (code == u"wo") return {QStringLiteral(" - ")};
  if (code == u"vi" || code == u"ee") return {QStringLiteral(" "), true};
  return {QStringLiteral(" ")};
}

}  // namespace hushgate

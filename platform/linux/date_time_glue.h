#pragma once

#include <QString>
#include <QStringView>

namespace hushgate {

// How a language writes a date and a time side by side, as CLDR has it for its
// short and medium styles ("1/5/26, 5:12:15 AM", "05/01/2026 05:12:15"): what
// stands between them, and whether the time comes first. Qt's locale data
// keeps each pattern but not this.
struct DateTimeGlue {
  QString between;
  bool timeFirst = false;
};

// `language` is an ISO 639 code, as QLocale::bcp47Name begins.
DateTimeGlue dateTimeGlue(QStringView language);

}  // namespace hushgate

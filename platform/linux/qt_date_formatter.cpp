#include "platform/linux/qt_date_formatter.h"

#include <QDate>
#include <QDateTime>
#include <cstdlib>

#include "platform/linux/date_time_glue.h"

namespace hushgate {

namespace {

// Dates follow LC_ALL, then LC_TIME, then LANG, as every POSIX program's do;
// LC_MESSAGES, the language of texts, only when none of them is set.
QLocale timeLocale() {
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG", "LC_MESSAGES"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] == '\0') continue;
    const QString posix = QString::fromLocal8Bit(value);
    if (posix == u"C" || posix == u"POSIX" || posix.startsWith(u"C.")) break;
    // "de_DE.UTF-8" and "ca_ES.UTF-8@valencia" read as their language and region.
    QLocale locale(posix);
    if (locale.language() != QLocale::C) return locale;
    break;
  }
  return QLocale(QLocale::English, QLocale::UnitedStates);
}

// Where `pattern` has a run of `letter` outside quoted text: its start, or -1.
qsizetype findRun(const QString& pattern, QChar letter, qsizetype from = 0) {
  bool quoted = false;
  for (qsizetype i = from; i < pattern.size(); ++i) {
    if (pattern[i] == u'\'') quoted = !quoted;
    if (!quoted && pattern[i] == letter) return i;
  }
  return -1;
}

qsizetype runEnd(const QString& pattern, qsizetype start) {
  qsizetype end = start;
  while (end < pattern.size() && pattern[end] == pattern[start]) ++end;
  return end;
}

// A short time with its seconds, separated as its hours and minutes are:
// "h:mm AP" -> "h:mm:ss AP", "H.mm" -> "H.mm.ss", as CLDR's medium times read.
QString withSeconds(const QString& shortTime) {
  if (findRun(shortTime, u's') >= 0) return shortTime;
  const qsizetype minutes = findRun(shortTime, u'm');
  if (minutes < 0) return shortTime;
  const QChar before = minutes > 0 ? shortTime[minutes - 1] : QChar(u':');
  const QString separator = before.isLetter() || before == u'\'' ? QStringLiteral(":") : QString(before);
  QString medium = shortTime;
  medium.insert(runEnd(shortTime, minutes), separator + QStringLiteral("ss"));
  return medium;
}

// A full date without its weekday: "dddd, MMMM d, yyyy" -> "MMMM d, yyyy".
QString withoutWeekday(const QString& fullDate) {
  QString pattern = fullDate;
  for (qsizetype at = findRun(pattern, u'd'); at >= 0; at = findRun(pattern, u'd', at)) {
    const qsizetype end = runEnd(pattern, at);
    if (end - at < 3) {
      at = end;
      continue;
    }
    pattern.remove(at, end - at);
  }
  // What separated the weekday from the rest.
  static const QString kEdges = QStringLiteral(" ,\u060C\u3001");
  while (!pattern.isEmpty() && kEdges.contains(pattern.front())) pattern.remove(0, 1);
  while (!pattern.isEmpty() && kEdges.contains(pattern.back())) pattern.chop(1);
  return pattern;
}

QString abbreviatedMonths(QString pattern) {
  const qsizetype months = findRun(pattern, u'M');
  if (months >= 0 && runEnd(pattern, months) - months == 4) pattern.remove(months, 1);
  return pattern;
}

QString datePattern(const QLocale& locale, DateFormatterStyle style) {
  switch (style) {
    case DateFormatterStyle::None:
      return {};
    case DateFormatterStyle::Short:
      return locale.dateFormat(QLocale::ShortFormat);
    case DateFormatterStyle::Medium:
      return abbreviatedMonths(withoutWeekday(locale.dateFormat(QLocale::LongFormat)));
    case DateFormatterStyle::Long:
      return withoutWeekday(locale.dateFormat(QLocale::LongFormat));
    case DateFormatterStyle::Full:
      return locale.dateFormat(QLocale::LongFormat);
  }
  return {};
}

QString timePattern(const QLocale& locale, DateFormatterStyle style) {
  switch (style) {
    case DateFormatterStyle::None:
      return {};
    case DateFormatterStyle::Short:
      return locale.timeFormat(QLocale::ShortFormat);
    case DateFormatterStyle::Medium:
      return withSeconds(locale.timeFormat(QLocale::ShortFormat));
    case DateFormatterStyle::Long:
    case DateFormatterStyle::Full:
      return locale.timeFormat(QLocale::LongFormat);
  }
  return {};
}

// Years of the Buddhist era, as Thai dates count them: the Gregorian calendar's
// days and months, its years 543 on. Qt has no such calendar, so the year
// goes into the pattern as quoted text.
QString withBuddhistYear(const QString& pattern, const QLocale& locale, int gregorianYear) {
  QLocale digits = locale;
  digits.setNumberOptions(QLocale::OmitGroupSeparator);
  const int year = gregorianYear + 543;
  QString result = pattern;
  for (qsizetype at = findRun(result, u'y'); at >= 0; at = findRun(result, u'y', at)) {
    const qsizetype end = runEnd(result, at);
    const QString text = end - at == 2 ? digits.toString(year % 100).rightJustified(2, digits.zeroDigit().front())
                                       : digits.toString(year);
    const QString literal = u'\'' + text + u'\'';
    result.replace(at, end - at, literal);
    at += literal.size();
  }
  return result;
}

}  // namespace

void QtDateFormatter::close() {
  patterns_.reset();
  dayText_.clear();
  dayStart_ = dayEnd_ = 0;
}

void QtDateFormatter::setDateStyle(DateFormatterStyle style) {
  if (style == dateStyle_) return;
  dateStyle_ = style;
  close();
}

void QtDateFormatter::setTimeStyle(DateFormatterStyle style) {
  if (style == timeStyle_) return;
  timeStyle_ = style;
  close();
}

const QtDateFormatter::Patterns& QtDateFormatter::patterns() {
  if (patterns_) return *patterns_;
  Patterns made;
  made.locale = timeLocale();
  // The calendars CLDR makes a locale's own where Qt has them (Persian) or
  // where only the years differ (Buddhist).
  const QString language = made.locale.bcp47Name().section(u'-', 0, 0);
  if (language == u"fa" || language == u"ps") {
    QCalendar jalali(QCalendar::System::Jalali);
    if (jalali.isValid()) made.calendar = jalali;
  } else if (language == u"th") {
    made.buddhistYears = true;
  }
  made.date = datePattern(made.locale, dateStyle_);
  made.time = timePattern(made.locale, timeStyle_);
  const DateTimeGlue glue = dateTimeGlue(language);
  made.glue = glue.between;
  made.timeFirst = glue.timeFirst;
  patterns_ = std::move(made);
  return *patterns_;
}

QString QtDateFormatter::format(const QDateTime& when) {
  const Patterns& p = patterns();
  QString date;
  if (!p.date.isEmpty()) {
    const QString pattern = p.buddhistYears ? withBuddhistYear(p.date, p.locale, when.date().year()) : p.date;
    date = p.calendar ? p.locale.toString(when, pattern, *p.calendar) : p.locale.toString(when, pattern);
  }
  const QString time = p.time.isEmpty() ? QString() : p.locale.toString(when, p.time);
  if (date.isEmpty()) return time;
  if (time.isEmpty()) return date;
  return p.timeFirst ? time + p.glue + date : date + p.glue + time;
}

std::string QtDateFormatter::stringFromCurrentDate() { return stringFromDate(QDateTime::currentMSecsSinceEpoch()); }

std::string QtDateFormatter::stringFromDate(int64_t msecsSinceEpoch) {
  if (dateStyle_ == DateFormatterStyle::None && timeStyle_ == DateFormatterStyle::None) return {};
  const bool dateOnly = timeStyle_ == DateFormatterStyle::None;
  if (dateOnly && patterns_ && dayStart_ <= msecsSinceEpoch && msecsSinceEpoch < dayEnd_) return dayText_;
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::LocalTime);
  std::string text = format(when).toStdString();
  if (dateOnly) {
    // Where the clock skips midnight, a day starts when the clock jumps.
    const QDate day = when.date();
    dayStart_ = day.startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
    dayEnd_ = day.addDays(1).startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
    if (dayStart_ <= msecsSinceEpoch && msecsSinceEpoch < dayEnd_)
      dayText_ = text;
    else
      dayStart_ = dayEnd_ = 0;
  }
  return text;
}

std::unique_ptr<DateFormatter> QtDateFormatterFactory::makeDateFormatter() {
  return std::make_unique<QtDateFormatter>();
}

}  // namespace hushgate

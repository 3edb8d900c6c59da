/*
 * Formats chart dates as text in one locale and one time zone. The constructor builds the ICU
 * formatters once, and the public methods then take one of three paths: fixed patterns go through
 * QDateTime, localized dates through a stored ICU format chosen by index, and relative times
 * through ICU's relative formatter. A formatter that could not be made stays null, and its texts
 * come out empty instead of failing. Calls into the shared ICU formatters run under one mutex, so
 * an instance can serve several threads.
 */
#include "ui/charts/data/ChartDateText.h"

#include "model/Numbers.h"

#include <QDateTime>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>

namespace {

// Both types hold UTF-16 units, so the buffer can be reinterpreted. The length is passed because
// the buffer need not end in a null, and QString makes its own copy, which outlives text.
QString toQString(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The skeleton names just the wanted fields; ICU picks their order and punctuation for the locale,
// so "MMMd" becomes "MMM d" in English and "d. MMM" in German. Null on any ICU failure.
std::unique_ptr<icu::DateFormat> fromSkeleton(const icu::Locale& locale, const char* skeleton)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status))
        return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status))
        return nullptr;
    return format;
}

// The largest calendar unit the distance reaches, as a relative formatter
// names it: "45 sec. ago", "3 hr. ago", "2 wk. ago", "in 1 mo.".
struct RelativeAmount {
    // Signed: negative for the past, positive for the future.
    double count;
    URelativeDateTimeUnit unit;
};

RelativeAmount relativeAmount(double seconds)
{
    // The distance picks the unit, while the signed value is divided, so the direction survives.
    const double distance = std::abs(seconds);
    struct Step {
        double length;
        URelativeDateTimeUnit unit;
    };
    static constexpr Step steps[] = {
        { 365 * 86400.0, UDAT_REL_UNIT_YEAR },
        { 30 * 86400.0, UDAT_REL_UNIT_MONTH },
        { 7 * 86400.0, UDAT_REL_UNIT_WEEK },
        { 86400.0, UDAT_REL_UNIT_DAY },
        { 3600.0, UDAT_REL_UNIT_HOUR },
        { 60.0, UDAT_REL_UNIT_MINUTE },
    };
    // Longest unit first, because the first match wins. Truncation goes towards zero: -1296000
    // seconds (15 days) reaches the week step, and -2.14 becomes -2 weeks.
    for (const Step& step : steps)
        if (distance >= step.length)
            return { std::trunc(seconds / step.length), step.unit };
    return { std::trunc(seconds), UDAT_REL_UNIT_SECOND };
}

// These index Formatters::dates, and formatCount sizes that array, so it has to stay last.
enum Which { mediumDateFormat, monthDayFormat, monthYearFormat, mediumDateTimeFormat, formatCount };

} // namespace

struct ChartDateText::Formatters {
    std::unique_ptr<icu::DateFormat> dates[formatCount];
    std::unique_ptr<icu::RelativeDateTimeFormatter> relative;
};

ChartDateText::ChartDateText(const char* localeId, const QTimeZone& zone)
    : m_zone(zone.isValid() ? zone : QTimeZone::utc())
    , m_formatters(std::make_unique<Formatters>())
{
    const icu::Locale locale(localeId);
    // ICU gets the same zone id as the QDateTime path, so that the fixed patterns and the
    // localized texts agree on the day.
    const std::unique_ptr<icu::TimeZone> icuZone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(m_zone.id().constData())));
    auto& dates = m_formatters->dates;
    dates[mediumDateFormat].reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
    dates[mediumDateTimeFormat].reset(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium, locale));
    dates[monthDayFormat] = fromSkeleton(locale, "MMMd");
    dates[monthYearFormat] = fromSkeleton(locale, "MMMyyyy");
    // ICU's factories can return null, hence the test. setTimeZone copies the zone, so icuZone may
    // go when the constructor ends.
    for (const auto& format : dates)
        if (format)
            format->setTimeZone(*icuZone);
    UErrorCode status = U_ZERO_ERROR;
    m_formatters->relative = std::make_unique<icu::RelativeDateTimeFormatter>(
        locale, nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, status);
    // Dropping a formatter that failed to initialize lets relative() test for null alone.
    if (U_FAILURE(status))
        m_formatters->relative.reset();
}

ChartDateText::~ChartDateText() = default;

ChartDateText& ChartDateText::shared()
{
    // A local static is initialized once even when threads race for it. Locale and zone are read
    // at that moment, so a later change of the system settings does not reach this instance.
    static ChartDateText instance(icu::Locale::getDefault().getName(),
        QTimeZone::systemTimeZone().isValid() ? QTimeZone::systemTimeZone() : QTimeZone::utc());
    return instance;
}

QString ChartDateText::fixedPattern(double date, const QString& pattern) const
{
    // Rounds down to the millisecond, also before 1970, where a cast would round up: -0.0005
    // seconds becomes -1 ms.
    const std::optional<qint64> ms = numbers::toInteger(std::floor(date * 1000));
    if (!ms)
        return {};
    // Needs no lock, since the QDateTime is local and no shared formatter is touched.
    return QDateTime::fromMSecsSinceEpoch(*ms, m_zone).toString(pattern);
}

QString ChartDateText::formatDate(int which, double date) const
{
    icu::DateFormat* format = m_formatters->dates[which].get();
    if (!format || !std::isfinite(date))
        return {};
    icu::UnicodeString text;
    // Formatting changes the ICU object's internal calendar even though this method is const, so
    // calls must not overlap. The null test above can stay outside the lock because the pointers
    // do not change after construction.
    std::lock_guard guard(m_lock);
    // UDate counts milliseconds, the charts count seconds.
    format->format(UDate(date * 1000), text);
    return toQString(text);
}

QString ChartDateText::hourMinute(double date) const
{
    return fixedPattern(date, QStringLiteral("HH:mm"));
}

QString ChartDateText::monthDayTime(double date) const
{
    return fixedPattern(date, QStringLiteral("MM/dd HH:mm"));
}

QString ChartDateText::hourMinuteSecond(double date) const
{
    return fixedPattern(date, QStringLiteral("HH:mm:ss"));
}

QString ChartDateText::mediumDate(double date) const
{
    return formatDate(mediumDateFormat, date);
}

QString ChartDateText::monthDay(double date) const
{
    return formatDate(monthDayFormat, date);
}

QString ChartDateText::monthYear(double date) const
{
    return formatDate(monthYearFormat, date);
}

QString ChartDateText::mediumDateTime(double date) const
{
    return formatDate(mediumDateTimeFormat, date);
}

QString ChartDateText::relative(double date, double now) const
{
    icu::RelativeDateTimeFormatter* formatter = m_formatters->relative.get();
    // Testing the difference covers both dates at once.
    if (!formatter || !std::isfinite(date - now))
        return {};
    const RelativeAmount amount = relativeAmount(date - now);
    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    std::lock_guard guard(m_lock);
    formatter->formatNumeric(amount.count, amount.unit, text, status);
    return U_FAILURE(status) ? QString() : toQString(text);
}

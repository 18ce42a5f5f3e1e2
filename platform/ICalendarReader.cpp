#include "ICalendarReader.h"

#include "PimDate.h"
#include "PimItem.h"
#include "RecurrenceRule_p.h"

#include <libical/ical.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <strings.h>

namespace {

// libical stops the program on a parse error unless told not to; its global state is
// not made for several threads parsing at once, so every use is serialised.
std::mutex &libicalMutex()
{
    static auto *m = new std::mutex;
    static std::once_flag once;
    std::call_once(once, [] { icalerror_set_errors_are_fatal(0); });
    return *m;
}

// A time's own clock reading, as the rule walks it.
RecurrenceRule::Time clockTime(const icaltimetype &t)
{
    return RecurrenceRule::time(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// libical works out a zone's changes year by year up to the year a conversion asks for,
// and does it all anew for every time past its last year (2500): each time of a series
// far in the future would cost the zone's changes from today on. The Gregorian calendar,
// its weekdays and so a zone's yearly rules repeat every 400 years, so such times are
// moved back by whole cycles into 2100 to 2499, converted there, and moved forward again.
const RecurrenceRule::Time FourCenturies = RecurrenceRule::Time(146097) * 86400;
const RecurrenceRule::Time CyclesBase = RecurrenceRule::time(2100, 1, 1, 0, 0, 0);
const RecurrenceRule::Time CoveredEnd = RecurrenceRule::time(2500, 1, 1, 0, 0, 0);

RecurrenceRule::Time cyclesBack(RecurrenceRule::Time t)
{
    return t >= CoveredEnd ? (t - CyclesBase) / FourCenturies : 0;
}

// The reading of a zone's clock at a UTC time (seconds since 1970).
RecurrenceRule::Time zoneClockAt(RecurrenceRule::Time utc, const icaltimezone *zone)
{
    const RecurrenceRule::Time cycles = cyclesBack(utc);
    const icaltimetype t = icaltime_from_timet_with_zone(static_cast<std::time_t>(utc - cycles * FourCenturies), 0,
                                                         const_cast<icaltimezone *>(zone));
    return clockTime(t) + cycles * FourCenturies;
}

// The UTC time of a zone's clock reading. A reading in the gap where the clocks go
// forward is read with the offset from before the gap (02:30 on a day the clocks go from
// 02:00 to 03:00 is 03:30), and one that comes twice where they go back is the first.
RecurrenceRule::Time utcOfZoneClock(RecurrenceRule::Time clock, const icaltimezone *zone)
{
    if (zone == icaltimezone_get_utc_timezone())
        return clock;
    const RecurrenceRule::Time cycles = cyclesBack(clock);
    const RecurrenceRule::Time moved = clock - cycles * FourCenturies;
    icaltimetype t = icaltime_null_time();
    RecurrenceRule::parts(moved, t.year, t.month, t.day, t.hour, t.minute, t.second);
    t.zone = zone;
    const RecurrenceRule::Time guess = icaltime_as_timet_with_zone(t, const_cast<icaltimezone *>(zone));
    // The offsets two days either side of libical's guess: the ones before and after a
    // change, when there is one.
    const RecurrenceRule::Time day = 86400;
    const RecurrenceRule::Time before = moved - (zoneClockAt(guess - 2 * day, zone) - (guess - 2 * day));
    const RecurrenceRule::Time after = moved - (zoneClockAt(guess + 2 * day, zone) - (guess + 2 * day));
    RecurrenceRule::Time utc = before; // a reading in a gap
    bool found = false;
    for (const RecurrenceRule::Time candidate : {before, guess, after}) {
        if (zoneClockAt(candidate, zone) == moved && (!found || candidate < utc)) {
            utc = candidate;
            found = true;
        }
    }
    return utc + cycles * FourCenturies;
}

// The UTC time of an iCalendar time in UTC or in a zone.
RecurrenceRule::Time utcOf(const icaltimetype &t)
{
    return utcOfZoneClock(clockTime(t), t.zone ? t.zone : icaltimezone_get_utc_timezone());
}

// Whether an iCalendar time names an instant: a time of day in UTC or in a zone (a date or
// a floating time is read on the local clock).
bool isFixed(const icaltimetype &t)
{
    return !icaltime_is_date(t) && (icaltime_is_utc(t) || t.zone);
}

// The local date number of date parts; false for broken ones.
bool dateOfParts(const PimDate::Parts &p, double &date)
{
    if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > 31)
        return false;
    date = PimDate::fromParts(p);
    return std::isfinite(date);
}

// The local date number of an instant (seconds since 1970 UTC).
bool localDateAt(RecurrenceRule::Time instant, double &date)
{
    date = PimDate::at(instant);
    return std::isfinite(date);
}

// The local date number of an iCalendar time and, for a fixed one, its instant (seconds
// since 1970 UTC; left as it is otherwise); false for a missing or broken time.
bool localDate(icaltimetype t, double &date, RecurrenceRule::Time &instant)
{
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t))
        return false;
    if (isFixed(t)) {
        instant = utcOf(t);
        return localDateAt(instant, date);
    }
    PimDate::Parts p;
    p.year = t.year;
    p.month = t.month;
    p.day = t.day;
    if (!icaltime_is_date(t)) {
        p.hour = t.hour;
        p.minute = t.minute;
        p.second = t.second;
    }
    return dateOfParts(p, date);
}

bool localDate(icaltimetype t, double &date)
{
    RecurrenceRule::Time instant = 0;
    return localDate(t, date, instant);
}

// The component of that kind: the root itself or its first child of the kind.
icalcomponent *findComponent(icalcomponent *root, icalcomponent_kind kind)
{
    if (!root)
        return nullptr;
    if (icalcomponent_isa(root) == kind)
        return root;
    return icalcomponent_get_first_component(root, kind);
}

// The changes of its clocks a zone a file defines itself may make libical work out. To
// convert a time in such a zone, libical lists every change of every STANDARD and DAYLIGHT
// part from the part's start to the year asked for (at most 2500 here): a yearly rule from
// 1601, as calendar programs write zones, lists 900, a rule of every few seconds millions
// (a file of 700 bytes took 1.7 GB and most of a minute). A zone's parts turn
// its clocks yearly, on days of a month, or at dates listed one by one; a file whose zones
// could list more changes than this, or whose rules turn them at a finer step, is not read.
const long long MaxZoneChanges = 20000;
const int LastListedYear = 2500;

// Entries of one of libical's lists of rule parts.
template<size_t N>
int partCount(const short (&list)[N])
{
    int n = 0;
    while (n < int(N) && list[n] != ICAL_RECURRENCE_ARRAY_MAX)
        ++n;
    return n;
}

// The changes a zone part's rule starting in `year` may list up to LastListedYear, at most
// `left` + 1 (more than left is too many).
long long ruleChanges(const icalrecurrencetype &r, int year, long long left)
{
    if (r.freq != ICAL_YEARLY_RECURRENCE || (r.rscale && strcasecmp(r.rscale, "GREGORIAN") != 0)
        || partCount(r.by_second) || partCount(r.by_minute) || partCount(r.by_hour)
        || partCount(r.by_year_day) || partCount(r.by_week_no))
        return left + 1;
    const int monthDays = partCount(r.by_month_day);
    int weekDays = 0;
    for (int i = 0, n = partCount(r.by_day); i < n; ++i)
        weekDays += icalrecurrencetype_day_position(r.by_day[i]) == 0 ? 5 : 1; // a weekday: up to 5 a month
    const int months = partCount(r.by_month) ? partCount(r.by_month) : (monthDays || weekDays ? 12 : 1);
    const long long perYear = static_cast<long long>(months) * (monthDays ? monthDays : weekDays ? weekDays : 1);
    int last = LastListedYear;
    if (!icaltime_is_null_time(r.until))
        last = std::min(last, r.until.year);
    long long changes = perYear * std::max(1, last - year + 1);
    if (r.count > 0)
        changes = std::min<long long>(changes, r.count);
    return std::min(changes, left + 1);
}

// Whether the changes every zone defined in the text (anywhere in it) may list stay within
// MaxZoneChanges, so that no conversion of a time in one of them takes longer than that.
bool zonesWithinBounds(icalcomponent *root)
{
    long long changes = 0;
    std::vector<icalcomponent *> open;
    if (root)
        open.push_back(root);
    while (!open.empty()) {
        icalcomponent *c = open.back();
        open.pop_back();
        const icalcomponent_kind kind = icalcomponent_isa(c);
        if (kind == ICAL_XSTANDARD_COMPONENT || kind == ICAL_XDAYLIGHT_COMPONENT) {
            const icaltimetype start = icalcomponent_get_dtstart(c);
            const int year = icaltime_is_null_time(start) ? 1 : start.year;
            for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY); p;
                 p = icalcomponent_get_next_property(c, ICAL_RDATE_PROPERTY))
                ++changes;
            for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY); p;
                 p = icalcomponent_get_next_property(c, ICAL_RRULE_PROPERTY))
                changes += ruleChanges(icalproperty_get_rrule(p), year, MaxZoneChanges - changes);
            ++changes; // the part's own start
            if (changes > MaxZoneChanges)
                return false;
        }
        for (icalcomponent *child = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); child;
             child = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT))
            open.push_back(child);
    }
    return true;
}

// Half a second in date numbers: times closer than that are the same second.
const double HalfSecond = 0.5 / 86400;

// The date number of 31 December 9999, past which no time is placed.
const double MaxDateNumber = 2958465;

const int CalendarFolder = 9;
const int TasksFolder = 13;

// The instant (seconds since 1970 UTC) of a local date number; of the first where the
// local clock shows it twice.
RecurrenceRule::Time localInstant(double number)
{
    const PimDate::Parts p = PimDate::toParts(number);
    std::tm local{};
    local.tm_year = p.year - 1900;
    local.tm_mon = p.month - 1;
    local.tm_mday = p.day;
    local.tm_hour = p.hour;
    local.tm_min = p.minute;
    local.tm_sec = p.second;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// The reading of the start's clock (its zone, UTC, or the local clock for a floating
// time or a date) at a local date number.
RecurrenceRule::Time clockTimeOf(double number, const icaltimetype &start)
{
    if (!isFixed(start)) {
        const PimDate::Parts p = PimDate::toParts(number);
        return RecurrenceRule::time(p.year, p.month, p.day, p.hour, p.minute, p.second);
    }
    return zoneClockAt(localInstant(number), start.zone ? start.zone : icaltimezone_get_utc_timezone());
}

// A zone's clock as the recurrence walk reads it: stretches of one offset, found from the
// zone's offsets six hours apart and, where two differ, the second of the change found by
// halving. They are worked out four weeks (and two days either side) at a time.
struct ZoneClock
{
    explicit ZoneClock(const icaltimezone *zone) : zone(zone) {}

    const icaltimezone *zone;
    RecurrenceRule::Time block = std::numeric_limits<RecurrenceRule::Time>::min();
    std::vector<RecurrenceRule::Stretch> found;

    std::vector<RecurrenceRule::Stretch> operator()(RecurrenceRule::Time day)
    {
        using Time = RecurrenceRule::Time;
        const Time weeks = 28;
        const Time first = (day >= 0 ? day : day - (weeks - 1)) / weeks * weeks;
        if (first != block) {
            block = first;
            found = between((first - 2) * 86400, (first + weeks + 2) * 86400);
        }
        return found;
    }

    RecurrenceRule::Time offsetAt(RecurrenceRule::Time utc) const { return zoneClockAt(utc, zone) - utc; }

    // The stretches of the instants from `low` to before `high`.
    std::vector<RecurrenceRule::Stretch> between(RecurrenceRule::Time low, RecurrenceRule::Time high) const
    {
        using Time = RecurrenceRule::Time;
        const Time sample = 6 * 3600;
        const int MaxChanges = 8; // between two samples; a zone's own definition may hold more
        std::vector<RecurrenceRule::Stretch> out;
        Time pieceStart = low;
        Time offset = offsetAt(low);
        for (Time at = low; at < high;) {
            const Time next = std::min(at + sample, high);
            const Time nextOffset = offsetAt(next);
            Time same = at; // read at `offset`
            for (int changes = 0; changes < MaxChanges && offset != nextOffset; ++changes) {
                Time other = next; // read at another offset
                while (other - same > 1) {
                    const Time middle = same + (other - same) / 2;
                    (offsetAt(middle) == offset ? same : other) = middle;
                }
                out.push_back({pieceStart + offset, other + offset, offset});
                pieceStart = other;
                offset = offsetAt(other);
                same = other;
            }
            at = next;
        }
        out.push_back({pieceStart + offset, high + offset, offset});
        return out;
    }
};

// The rule as the walk takes it; false for one it cannot walk: no frequency, or another
// calendar scale than the Gregorian.
bool walkable(const icalrecurrencetype &recurrence, const icaltimetype &start, RecurrenceRule &rule)
{
    if (recurrence.rscale && *recurrence.rscale && strcasecmp(recurrence.rscale, "GREGORIAN") != 0)
        return false;
    switch (recurrence.freq) {
    case ICAL_SECONDLY_RECURRENCE:
        rule.frequency = RecurrenceRule::Secondly;
        break;
    case ICAL_MINUTELY_RECURRENCE:
        rule.frequency = RecurrenceRule::Minutely;
        break;
    case ICAL_HOURLY_RECURRENCE:
        rule.frequency = RecurrenceRule::Hourly;
        break;
    case ICAL_DAILY_RECURRENCE:
        rule.frequency = RecurrenceRule::Daily;
        break;
    case ICAL_WEEKLY_RECURRENCE:
        rule.frequency = RecurrenceRule::Weekly;
        break;
    case ICAL_MONTHLY_RECURRENCE:
        rule.frequency = RecurrenceRule::Monthly;
        break;
    case ICAL_YEARLY_RECURRENCE:
        rule.frequency = RecurrenceRule::Yearly;
        break;
    default:
        return false;
    }
    rule.interval = recurrence.interval > 0 ? recurrence.interval : 1;
    rule.count = recurrence.count > 0 ? recurrence.count : 0;
    // 1 Monday to 7 Sunday from libical's 1 Sunday to 7 Saturday.
    const auto weekday = [](int ical) { return ical == ICAL_SUNDAY_WEEKDAY ? 7 : ical - 1; };
    rule.weekStart = recurrence.week_start >= ICAL_SUNDAY_WEEKDAY && recurrence.week_start <= ICAL_SATURDAY_WEEKDAY
        ? weekday(recurrence.week_start)
        : 1;
    const auto list = [](const short *values, size_t size, std::vector<int> &out) {
        for (size_t i = 0; i < size && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
            out.push_back(values[i]);
    };
    list(recurrence.by_second, ICAL_BY_SECOND_SIZE, rule.bySecond);
    list(recurrence.by_minute, ICAL_BY_MINUTE_SIZE, rule.byMinute);
    list(recurrence.by_hour, ICAL_BY_HOUR_SIZE, rule.byHour);
    list(recurrence.by_month_day, ICAL_BY_MONTHDAY_SIZE, rule.byMonthDay);
    list(recurrence.by_year_day, ICAL_BY_YEARDAY_SIZE, rule.byYearDay);
    list(recurrence.by_week_no, ICAL_BY_WEEKNO_SIZE, rule.byWeekNo);
    list(recurrence.by_set_pos, ICAL_BY_SETPOS_SIZE, rule.bySetPos);
    for (size_t i = 0; i < ICAL_BY_MONTH_SIZE && recurrence.by_month[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        // A leap month belongs to other calendars: the Gregorian has none.
        if (!icalrecurrencetype_month_is_leap(recurrence.by_month[i]))
            rule.byMonth.push_back(icalrecurrencetype_month_month(recurrence.by_month[i]));
        else
            rule.byMonth.push_back(0);
    }
    for (size_t i = 0; i < ICAL_BY_DAY_SIZE && recurrence.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        const int day = icalrecurrencetype_day_day_of_week(recurrence.by_day[i]);
        RecurrenceRule::WeekDay w;
        w.day = day >= ICAL_SUNDAY_WEEKDAY && day <= ICAL_SATURDAY_WEEKDAY ? weekday(day) : 0;
        w.nth = icalrecurrencetype_day_position(recurrence.by_day[i]);
        rule.byDay.push_back(w);
    }
    // UNTIL in the start's clock: a date takes its whole day; a UTC time is read on the
    // start's zone, or on the local clock for a floating start.
    const icaltimetype until = recurrence.until;
    if (!icaltime_is_null_time(until)) {
        rule.hasUntil = true;
        if (icaltime_is_date(until)) {
            rule.until = RecurrenceRule::time(until.year, until.month, until.day, 23, 59, 59);
        } else if (isFixed(until) && isFixed(start)) {
            rule.untilFixed = true;
            rule.untilInstant = utcOf(until);
            rule.until = zoneClockAt(rule.untilInstant, start.zone ? start.zone : icaltimezone_get_utc_timezone());
        } else if (isFixed(until)) {
            const std::time_t seconds = static_cast<std::time_t>(utcOf(until));
            std::tm local{};
            if (!localtime_r(&seconds, &local))
                return false;
            rule.until = RecurrenceRule::time(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                              local.tm_min, local.tm_sec);
        } else {
            rule.until = clockTime(until);
        }
    }
    return true;
}

// Appointments found to list nothing in a window, by their text: the window's start and
// length. Texts up to 64 KB are kept, 1 MB of them in all (then the memory starts anew).
// Guarded by the libical lock.
struct EmptyWindow
{
    double from;
    double length;
};
std::unordered_map<std::string, EmptyWindow> &emptyRules()
{
    static auto *rules = new std::unordered_map<std::string, EmptyWindow>;
    return *rules;
}
size_t emptyRulesBytes = 0;
const size_t MaxRememberedText = 64 * 1024;
const size_t MaxRememberedBytes = 1024 * 1024;

bool knownEmpty(const std::string &text, double from, double until)
{
    const auto found = emptyRules().find(text);
    return found != emptyRules().end() && from >= found->second.from && until - from <= found->second.length;
}

void rememberEmpty(const std::string &text, double from, double until)
{
    if (text.size() > MaxRememberedText)
        return;
    auto &rules = emptyRules();
    const auto found = rules.find(text);
    if (found != rules.end()) {
        found->second = {from, until - from};
        return;
    }
    if (emptyRulesBytes + text.size() > MaxRememberedBytes) {
        rules.clear();
        emptyRulesBytes = 0;
    }
    rules.emplace(text, EmptyWindow{from, until - from});
    emptyRulesBytes += text.size();
}

} // namespace

bool ICalendarReader::read(const std::string &text, int folder, PimItem &item)
{
    if (folder != CalendarFolder && folder != TasksFolder)
        return false;
    std::lock_guard<std::mutex> lock(libicalMutex());
    icalcomponent *root = icalparser_parse_string(text.c_str());
    icalcomponent *c = zonesWithinBounds(root)
        ? findComponent(root, folder == CalendarFolder ? ICAL_VEVENT_COMPONENT : ICAL_VTODO_COMPONENT)
        : nullptr;
    if (!c) {
        if (root)
            icalcomponent_free(root);
        return false;
    }
    PimItem read = item;
    const char *summary = icalcomponent_get_summary(c);
    read.subject = summary ? summary : "";
    read.hasStart = localDate(icalcomponent_get_dtstart(c), read.start);
    if (folder == CalendarFolder) {
        read.hasEnd = read.hasStart && localDate(icalcomponent_get_dtend(c), read.end);
        if (!read.hasEnd)
            read.end = read.start;
        read.recurring = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY) != nullptr;
        if (read.recurring)
            read.source = std::make_shared<const std::string>(text);
    } else {
        read.hasDue = localDate(icalcomponent_get_due(c), read.due);
        read.start = std::floor(read.start);
        read.due = std::floor(read.due);
        read.complete = icalcomponent_get_status(c) == ICAL_STATUS_COMPLETED;
    }
    icalcomponent_free(root);
    if (folder == CalendarFolder && !read.hasStart)
        return false;
    item = read;
    return true;
}

std::vector<std::pair<double, double>> ICalendarReader::occurrences(const PimItem &appointment, double from,
                                                                    double until, size_t limit)
{
    std::vector<std::pair<double, double>> out;
    if (!appointment.recurring || !appointment.source || limit == 0 || std::isnan(from) || std::isnan(until)
        || from >= until)
        return out;
    std::lock_guard<std::mutex> lock(libicalMutex());
    const std::string &text = *appointment.source;
    if (knownEmpty(text, from, until))
        return out;
    icalcomponent *root = icalparser_parse_string(text.c_str());
    icalcomponent *c = zonesWithinBounds(root) ? findComponent(root, ICAL_VEVENT_COMPONENT) : nullptr;
    icalproperty *property = c ? icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY) : nullptr;
    const icaltimetype start = c ? icalcomponent_get_dtstart(c) : icaltime_null_time();
    RecurrenceRule rule;
    if (property && !icaltime_is_null_time(start) && walkable(icalproperty_get_rrule(property), start, rule)) {
        const double length = appointment.end - appointment.start;
        // The times a fixed start's series is walked at are instants; a floating one's
        // and a date's are readings of the local clock.
        const bool fixed = isFixed(start);
        // The dates the appointment excludes: a whole day, or one start time (an instant
        // where both are fixed, so that of two times the local clock shows alike only the
        // one named goes).
        struct Excluded
        {
            bool day;
            double date;
            bool fixed;
            RecurrenceRule::Time instant;
        };
        std::vector<Excluded> excluded;
        for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_EXDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_EXDATE_PROPERTY)) {
            icaltimetype t = icalproperty_get_exdate(p);
            if (!t.zone && !icaltime_is_utc(t))
                t.zone = start.zone;
            double date = 0;
            RecurrenceRule::Time instant = 0;
            if (localDate(t, date, instant))
                excluded.push_back({icaltime_is_date(t) != 0, date, fixed && isFixed(t), instant});
        }
        const auto isExcluded = [&excluded](double date, RecurrenceRule::Time t) {
            for (const Excluded &e : excluded) {
                if (e.day ? std::floor(date) == std::floor(e.date)
                          : e.fixed ? e.instant == t : std::fabs(date - e.date) < HalfSecond)
                    return true;
            }
            return false;
        };
        // The window in the start's clock, widened by two hours for the turns of daylight
        // saving time; each time is then placed exactly.
        const RecurrenceRule::Time margin = 2 * 3600;
        const RecurrenceRule::Time startTime = clockTime(start);
        const RecurrenceRule::Time fromTime = std::isfinite(from) && from > appointment.start - 1
            ? clockTimeOf(from, start) - margin
            : std::numeric_limits<RecurrenceRule::Time>::min();
        const RecurrenceRule::Time toTime = std::isfinite(until) && until < MaxDateNumber
            ? clockTimeOf(until, start) + margin
            : std::numeric_limits<RecurrenceRule::Time>::max();
        // A fixed series ends past the instant of the window's end (and the margin): the
        // local dates of its instants go back where the local clock does.
        const RecurrenceRule::Time stopAt = toTime == std::numeric_limits<RecurrenceRule::Time>::max()
            ? toTime
            : localInstant(until) + margin;
        double lastDay = -std::numeric_limits<double>::infinity();
        RecurrenceRule::Zone zone;
        if (fixed && !icaltime_is_utc(start))
            zone = ZoneClock(start.zone);
        rule.walk(startTime, fromTime, toTime, MaxSteps, [&](RecurrenceRule::Time t) {
            double date = 0;
            if (fixed) {
                if (t > stopAt)
                    return false;
                if (!localDateAt(t, date))
                    return true;
            } else {
                icaltimetype next = start;
                RecurrenceRule::parts(t, next.year, next.month, next.day, next.hour, next.minute, next.second);
                if (!localDate(next, date))
                    return true;
                if (date >= until)
                    return false;
                // A whole-day series takes a day once, however often a finer rule
                // names it.
                if (date <= lastDay)
                    return true;
                if (icaltime_is_date(start))
                    lastDay = date;
            }
            if (date >= from && date < until && !isExcluded(date, t))
                out.emplace_back(date, date + length);
            return out.size() < limit;
        }, zone);
        if (out.empty())
            rememberEmpty(text, from, until);
    } else if (property && appointment.start >= from && appointment.start < until) {
        // A rule this reader does not walk (another calendar scale, no frequency): the
        // appointment's own start stands for its series.
        out.emplace_back(appointment.start, appointment.end);
    }
    if (root)
        icalcomponent_free(root);
    return out;
}

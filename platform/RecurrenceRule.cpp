#include "RecurrenceRule_p.h"

#include <algorithm>
#include <limits>

namespace {

using Time = RecurrenceRule::Time;
using Stretch = RecurrenceRule::Stretch;

const int MaxYear = 9999;
const Time Day = 86400;

Time floorDiv(Time a, Time b)
{
    const Time q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

Time floorMod(Time a, Time b)
{
    return a - floorDiv(a, b) * b;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
Time daysFromCivil(int year, int month, int day)
{
    const Time y = year - (month <= 2 ? 1 : 0);
    const Time era = floorDiv(y, 400);
    const Time yearOfEra = y - era * 400;
    const Time dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const Time dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void civilFromDays(Time days, int &year, int &month, int &day)
{
    days += 719468;
    const Time era = floorDiv(days, 146097);
    const Time dayOfEra = days - era * 146097;
    const Time yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const Time dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const Time mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

bool isLeap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int monthLength(int year, int month)
{
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : lengths[month - 1];
}

// 1 Monday to 7 Sunday; 1970-01-01 was a Thursday.
int weekdayOf(Time days)
{
    return static_cast<int>(floorMod(days + 3, 7)) + 1;
}

bool contains(const std::vector<int> &values, int value)
{
    return std::binary_search(values.begin(), values.end(), value);
}

// The values within [low, high], without 0 where 0 names nothing (a month, a day),
// sorted, once each.
std::vector<int> cleaned(const std::vector<int> &values, int low, int high, bool allowZero)
{
    std::vector<int> out;
    for (const int v : values) {
        if (v >= low && v <= high && (allowZero || v != 0))
            out.push_back(v);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

class Walker
{
public:
    Walker(const RecurrenceRule &rule, Time start, Time from, Time to, long long maxSteps,
           const std::function<bool(Time)> &take, const RecurrenceRule::Zone &zone)
        : r(rule), start(start), from(from), to(to), maxSteps(maxSteps), take(take), zone(zone),
          interval(std::max(1, rule.interval))
    {
    }

    RecurrenceRule::End run();

private:
    const RecurrenceRule &r;
    const Time start;
    const Time from;
    const Time to;
    const long long maxSteps;
    const std::function<bool(Time)> &take;
    const RecurrenceRule::Zone &zone;
    const Time interval;

    long long steps = 0;
    long long counted = 0;
    RecurrenceRule::End end = RecurrenceRule::End::Done;

    // The times `emit` compares: the start's, the window's and UNTIL's instants with a
    // zone, their readings without one.
    Time startAt = 0;
    Time fromAt = 0;
    Time untilAt = 0;
    // The last time of the rule counted: one at or before it is not the rule's again.
    bool anyCounted = false;
    Time lastCounted = 0;
    // The zone's stretches around the day of readings last asked for.
    Time stretchesDay = std::numeric_limits<Time>::min();
    std::vector<Stretch> stretches;

    // The rule's parts with what the start gives where the rule names none.
    std::vector<int> months, monthDays, yearDays, weekNos, hours, minutes, seconds, setPos;
    std::vector<RecurrenceRule::WeekDay> weekDays;
    bool nothing = false; // a part the rule names holds no possible value

    bool step()
    {
        if (++steps <= maxSteps)
            return true;
        end = RecurrenceRule::End::OutOfSteps;
        return false;
    }
    bool emit(Time t);
    const std::vector<Stretch> &stretchesAround(Time day);
    Time instantOf(Time reading);
    Time placed(Time reading) { return zone ? instantOf(reading) : reading; }
    void prepare();
    bool dayMatches(Time day) const;
    bool weekNoMatches(Time day, int year) const;
    bool weekDayMatches(Time day, int year, int month, int dayOfMonth) const;
    Time weekStartOf(Time day) const { return day - floorMod(weekdayOf(day) - r.weekStart, 7); }
    // The positions BYSETPOS picks among `count` ordered candidates (all without it).
    std::vector<Time> picks(Time count) const;

    RecurrenceRule::End periods();
    RecurrenceRule::End withinDays();
    bool withinStretch(Time day, Time low, Time high, Time offset, const std::vector<Time> &picked);
    // Each value v in [0, span) whose unit `base + v` lies on the rule's steps from
    // `origin` and is in `filter` (any when empty); false when the walk ends.
    template <typename Each>
    bool lattice(Time base, int span, Time origin, const std::vector<int> &filter, Each each);
};

void Walker::prepare()
{
    int sy = 0, sm = 0, sd = 0, sh = 0, smin = 0, ss = 0;
    RecurrenceRule::parts(start, sy, sm, sd, sh, smin, ss);
    const auto part = [this](const std::vector<int> &given, int low, int high, bool allowZero) {
        std::vector<int> values = cleaned(given, low, high, allowZero);
        if (!given.empty() && values.empty())
            nothing = true;
        return values;
    };
    months = part(r.byMonth, 1, 12, false);
    monthDays = part(r.byMonthDay, -31, 31, false);
    yearDays = part(r.byYearDay, -366, 366, false);
    weekNos = part(r.byWeekNo, -53, 53, false);
    hours = part(r.byHour, 0, 23, true);
    minutes = part(r.byMinute, 0, 59, true);
    seconds = part(r.bySecond, 0, 59, true);
    setPos = part(r.bySetPos, -366, 366, false);
    for (const RecurrenceRule::WeekDay &w : r.byDay) {
        if (w.day >= 1 && w.day <= 7 && w.nth >= -53 && w.nth <= 53)
            weekDays.push_back(w);
    }
    if (!r.byDay.empty() && weekDays.empty())
        nothing = true;

    // A rule that names no day takes the start's day of the month, of the year or of the week.
    if (weekNos.empty() && yearDays.empty() && monthDays.empty() && weekDays.empty()) {
        if (r.frequency == RecurrenceRule::Yearly) {
            if (months.empty())
                months.push_back(sm);
            monthDays.push_back(sd);
        } else if (r.frequency == RecurrenceRule::Monthly) {
            monthDays.push_back(sd);
        } else if (r.frequency == RecurrenceRule::Weekly) {
            weekDays.push_back({weekdayOf(floorDiv(start, Day)), 0});
        }
    }
    // Parts of the time of day finer than the frequency take the start's.
    if (hours.empty() && r.frequency >= RecurrenceRule::Daily)
        hours.push_back(sh);
    if (minutes.empty() && r.frequency >= RecurrenceRule::Hourly)
        minutes.push_back(smin);
    if (seconds.empty() && r.frequency >= RecurrenceRule::Minutely)
        seconds.push_back(ss);
}

bool Walker::weekNoMatches(Time day, int year) const
{
    // Week 1 is the first week (from the rule's week start) with at least four days of
    // its year.
    const auto firstWeek = [this](int y) {
        const Time jan1 = daysFromCivil(y, 1, 1);
        const Time offset = floorMod(weekdayOf(jan1) - r.weekStart, 7);
        return offset <= 3 ? jan1 - offset : jan1 + 7 - offset;
    };
    int weekYear = year;
    Time first = firstWeek(year);
    if (day < first) {
        weekYear = year - 1;
        first = firstWeek(weekYear);
    } else if (day >= firstWeek(year + 1)) {
        weekYear = year + 1;
        first = firstWeek(weekYear);
    }
    const int number = static_cast<int>((day - first) / 7 + 1);
    const int weeks = static_cast<int>((firstWeek(weekYear + 1) - first) / 7);
    return contains(weekNos, number) || contains(weekNos, number - weeks - 1);
}

bool Walker::weekDayMatches(Time day, int year, int month, int dayOfMonth) const
{
    const int weekday = weekdayOf(day);
    for (const RecurrenceRule::WeekDay &w : weekDays) {
        if (w.day != weekday)
            continue;
        // "The second Monday" counts within the month (monthly, or yearly in named
        // months) or within the year; other frequencies take every such day.
        if (w.nth == 0 || r.frequency < RecurrenceRule::Monthly)
            return true;
        int position = 0;
        int length = 0;
        if (r.frequency == RecurrenceRule::Monthly || !months.empty()) {
            position = dayOfMonth;
            length = monthLength(year, month);
        } else {
            position = static_cast<int>(day - daysFromCivil(year, 1, 1)) + 1;
            length = isLeap(year) ? 366 : 365;
        }
        if (w.nth == (position - 1) / 7 + 1 || w.nth == -((length - position) / 7 + 1))
            return true;
    }
    return false;
}

bool Walker::dayMatches(Time day) const
{
    int year = 0, month = 0, dayOfMonth = 0;
    civilFromDays(day, year, month, dayOfMonth);
    if (!months.empty() && !contains(months, month))
        return false;
    if (!monthDays.empty()) {
        const int length = monthLength(year, month);
        if (!contains(monthDays, dayOfMonth) && !contains(monthDays, dayOfMonth - length - 1))
            return false;
    }
    if (!yearDays.empty()) {
        const int dayOfYear = static_cast<int>(day - daysFromCivil(year, 1, 1)) + 1;
        const int length = isLeap(year) ? 366 : 365;
        if (!contains(yearDays, dayOfYear) && !contains(yearDays, dayOfYear - length - 1))
            return false;
    }
    if (!weekNos.empty() && !weekNoMatches(day, year))
        return false;
    if (!weekDays.empty() && !weekDayMatches(day, year, month, dayOfMonth))
        return false;
    return true;
}

std::vector<Time> Walker::picks(Time count) const
{
    std::vector<Time> out;
    if (setPos.empty()) {
        for (Time i = 0; i < count; ++i)
            out.push_back(i);
        return out;
    }
    for (const int pos : setPos) {
        const Time index = pos > 0 ? pos - 1 : count + pos;
        if (index >= 0 && index < count)
            out.push_back(index);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

const std::vector<Stretch> &Walker::stretchesAround(Time day)
{
    if (day != stretchesDay) {
        stretches = zone(day);
        stretchesDay = day;
    }
    return stretches;
}

// The instant of a reading of the zone's clock: in the first stretch that holds it; in a
// gap, at the offset of the stretch before the gap.
Time Walker::instantOf(Time reading)
{
    const std::vector<Stretch> &around = stretchesAround(floorDiv(reading, Day));
    const Stretch *before = nullptr;
    for (const Stretch &s : around) {
        if (reading >= s.begin && reading < s.end)
            return reading - s.offset;
        if (s.end <= reading)
            before = &s;
    }
    if (before)
        return reading - before->offset;
    return around.empty() ? reading : reading - around.front().offset;
}

bool Walker::emit(Time t)
{
    if (t < startAt || (anyCounted && t <= lastCounted))
        return true;
    if (r.hasUntil && t > untilAt) {
        end = RecurrenceRule::End::Done;
        return false;
    }
    if (r.count > 0 && ++counted > r.count) {
        end = RecurrenceRule::End::Done;
        return false;
    }
    anyCounted = true;
    lastCounted = t;
    if (t < fromAt)
        return true;
    if (!take(t)) {
        end = RecurrenceRule::End::Stopped;
        return false;
    }
    return true;
}

// Yearly, monthly, weekly and daily rules: period after period, each a set of days with
// the times of day of each.
RecurrenceRule::End Walker::periods()
{
    int sy = 0, sm = 0, sd = 0, sh = 0, smin = 0, ss = 0;
    RecurrenceRule::parts(start, sy, sm, sd, sh, smin, ss);
    const Time startDay = floorDiv(start, Day);
    std::vector<Time> times;
    for (const int h : hours) {
        for (const int m : minutes) {
            for (const int s : seconds)
                times.push_back(h * 3600 + m * 60 + s);
        }
    }
    std::sort(times.begin(), times.end());
    const Time perDay = static_cast<Time>(times.size());

    // Without COUNT the walk begins at the period that holds `from`.
    Time k = 0;
    if (r.count == 0 && from > start) {
        int fy = 0, fm = 0, fd = 0, fh = 0, fmin = 0, fs = 0;
        RecurrenceRule::parts(from, fy, fm, fd, fh, fmin, fs);
        const Time fromDay = floorDiv(from, Day);
        switch (r.frequency) {
        case RecurrenceRule::Yearly:
            k = (fy - sy) / interval;
            break;
        case RecurrenceRule::Monthly:
            k = ((Time(fy) * 12 + fm - 1) - (Time(sy) * 12 + sm - 1)) / interval;
            break;
        case RecurrenceRule::Weekly:
            k = (weekStartOf(fromDay) - weekStartOf(startDay)) / 7 / interval;
            break;
        default:
            k = (fromDay - startDay) / interval;
            break;
        }
    }

    std::vector<Time> days;
    std::vector<Time> placedTimes;
    // Hands one period's times, placed, in order (with a zone, a reading in a gap may
    // pass a later one).
    const auto hand = [&]() {
        if (zone)
            std::sort(placedTimes.begin(), placedTimes.end());
        for (const Time t : placedTimes) {
            if (!emit(t))
                return false;
        }
        return true;
    };
    for (;; ++k) {
        if (!step())
            return end;
        Time first = 0;
        Time last = 0;
        switch (r.frequency) {
        case RecurrenceRule::Yearly: {
            const Time year = sy + interval * k;
            if (year > MaxYear)
                return RecurrenceRule::End::Done;
            first = daysFromCivil(static_cast<int>(year), 1, 1);
            last = daysFromCivil(static_cast<int>(year) + 1, 1, 1) - 1;
            break;
        }
        case RecurrenceRule::Monthly: {
            const Time index = Time(sy) * 12 + sm - 1 + interval * k;
            const Time year = floorDiv(index, 12);
            if (year > MaxYear)
                return RecurrenceRule::End::Done;
            const int month = static_cast<int>(index - year * 12) + 1;
            first = daysFromCivil(static_cast<int>(year), month, 1);
            last = first + monthLength(static_cast<int>(year), month) - 1;
            break;
        }
        case RecurrenceRule::Weekly:
            first = weekStartOf(startDay) + 7 * interval * k;
            last = first + 6;
            break;
        default:
            first = last = startDay + interval * k;
            break;
        }
        int year = 0, month = 0, day = 0;
        civilFromDays(first, year, month, day);
        if (year > MaxYear || (r.hasUntil && first * Day > r.until))
            return RecurrenceRule::End::Done;
        if (first * Day > to)
            return RecurrenceRule::End::Stopped;

        days.clear();
        for (Time d = first; d <= last; ++d) {
            if (!step())
                return end;
            if (dayMatches(d))
                days.push_back(d);
        }
        if (setPos.empty()) {
            // Day by day, so that no more than a day's times are held.
            for (const Time d : days) {
                placedTimes.clear();
                for (const Time t : times) {
                    if (!step())
                        return end;
                    placedTimes.push_back(placed(d * Day + t));
                }
                if (!hand())
                    return end;
            }
            continue;
        }
        placedTimes.clear();
        for (const Time index : picks(static_cast<Time>(days.size()) * perDay)) {
            if (!step())
                return end;
            placedTimes.push_back(
                placed(days[static_cast<size_t>(index / perDay)] * Day + times[static_cast<size_t>(index % perDay)]));
        }
        if (!hand())
            return end;
    }
}

template <typename Each>
bool Walker::lattice(Time base, int span, Time origin, const std::vector<int> &filter, Each each)
{
    if (!filter.empty() && static_cast<Time>(filter.size()) * interval < span) {
        for (const int v : filter) {
            if (v >= span)
                break;
            if (!step())
                return false;
            if (floorMod(base + v - origin, interval) == 0 && !each(v))
                return false;
        }
        return true;
    }
    for (Time v = floorMod(origin - base, interval); v < span; v += interval) {
        if (!step())
            return false;
        if ((filter.empty() || contains(filter, static_cast<int>(v))) && !each(static_cast<int>(v)))
            return false;
    }
    return true;
}

// Hourly, minutely and secondly rules: day after day, a day the rule's day parts pass
// over costing one step, and within a day only the hours, minutes and seconds that can
// hold a time of the rule. With a zone, each stretch of a day's readings at one offset
// is walked on its own, its steps counted from the start's instant read at that offset:
// the times step by the time that passes across a change of the clocks.
RecurrenceRule::End Walker::withinDays()
{
    // The set of one period (an hour's minutes and seconds, a minute's seconds, a second)
    // is the same in every period, and so are the picks of BYSETPOS among it.
    std::vector<Time> periodSet;
    if (r.frequency == RecurrenceRule::Hourly) {
        for (const int m : minutes) {
            for (const int s : seconds)
                periodSet.push_back(m * 60 + s);
        }
    } else if (r.frequency == RecurrenceRule::Minutely) {
        periodSet.assign(seconds.begin(), seconds.end());
    } else {
        periodSet.push_back(0);
    }
    std::vector<Time> picked;
    for (const Time index : picks(static_cast<Time>(periodSet.size())))
        picked.push_back(periodSet[static_cast<size_t>(index)]);
    if (picked.empty())
        return RecurrenceRule::End::Done;

    const Time startDay = floorDiv(start, Day);
    Time day = startDay;
    if (r.count == 0 && from > start)
        day = std::max(startDay, floorDiv(from, Day));
    for (;; ++day) {
        if (!step())
            return end;
        int year = 0, month = 0, dayOfMonth = 0;
        civilFromDays(day, year, month, dayOfMonth);
        if (year > MaxYear || (r.hasUntil && day * Day > r.until))
            return RecurrenceRule::End::Done;
        if (day * Day > to)
            return RecurrenceRule::End::Stopped;
        if (!dayMatches(day))
            continue;
        if (!zone) {
            if (!withinStretch(day, day * Day, day * Day + Day, 0, picked))
                return end;
            continue;
        }
        const std::vector<Stretch> around = stretchesAround(day);
        for (const Stretch &s : around) {
            const Time low = std::max(s.begin, day * Day);
            const Time high = std::min(s.end, day * Day + Day);
            if (low < high && !withinStretch(day, low, high, s.offset, picked))
                return end;
        }
    }
}

// The times of one day whose readings lie from `low` to before `high`, read at `offset`;
// false when the walk ends.
bool Walker::withinStretch(Time day, Time low, Time high, Time offset, const std::vector<Time> &picked)
{
    // The start's reading at this offset, from which the steps count.
    const Time origin = startAt + offset;
    const auto period = [&](Time periodStart) {
        for (const Time x : picked) {
            if (!step())
                return false;
            const Time reading = periodStart + x;
            if (reading >= low && reading < high && !emit(reading - offset))
                return false;
        }
        return true;
    };
    const auto overlaps = [&](Time begin, Time length) { return begin < high && begin + length > low; };
    const std::vector<int> none;
    switch (r.frequency) {
    case RecurrenceRule::Hourly:
        return lattice(day * 24, 24, floorDiv(origin, 3600), hours,
                       [&](int hour) { return period(day * Day + hour * 3600); });
    case RecurrenceRule::Minutely:
        if (interval >= 60) {
            return lattice(day * 1440, 1440, floorDiv(origin, 60), none, [&](int minute) {
                if ((!hours.empty() && !contains(hours, minute / 60))
                    || (!minutes.empty() && !contains(minutes, minute % 60)))
                    return true;
                return period(day * Day + minute * 60);
            });
        }
        for (int hour = 0; hour < 24; ++hour) {
            if (!step())
                return false;
            const Time hourStart = day * Day + hour * 3600;
            if ((hours.empty() || contains(hours, hour)) && overlaps(hourStart, 3600)
                && !lattice(hourStart / 60, 60, floorDiv(origin, 60), minutes,
                            [&](int minute) { return period(hourStart + minute * 60); }))
                return false;
        }
        return true;
    default: { // secondly
        const auto second = [&](Time t) {
            const int secondOfDay = static_cast<int>(t - day * Day);
            if ((!hours.empty() && !contains(hours, secondOfDay / 3600))
                || (!minutes.empty() && !contains(minutes, secondOfDay / 60 % 60))
                || (!seconds.empty() && !contains(seconds, secondOfDay % 60)))
                return true;
            return period(t);
        };
        if (interval >= 3600)
            return lattice(day * Day, 86400, origin, none, [&](int s) { return second(day * Day + s); });
        for (int hour = 0; hour < 24; ++hour) {
            if (!step())
                return false;
            const Time hourStart = day * Day + hour * 3600;
            if ((!hours.empty() && !contains(hours, hour)) || !overlaps(hourStart, 3600))
                continue;
            if (interval >= 60) {
                if (!lattice(hourStart, 3600, origin, none, [&](int s) { return second(hourStart + s); }))
                    return false;
                continue;
            }
            for (int minute = 0; minute < 60; ++minute) {
                if (!step())
                    return false;
                const Time minuteStart = hourStart + minute * 60;
                if ((!minutes.empty() && !contains(minutes, minute)) || !overlaps(minuteStart, 60))
                    continue;
                if (!lattice(minuteStart, 60, origin, seconds, [&](int s) { return period(minuteStart + s); }))
                    return false;
            }
        }
        return true;
    }
    }
}

RecurrenceRule::End Walker::run()
{
    prepare();
    startAt = placed(start);
    fromAt = from == std::numeric_limits<Time>::min() ? from : placed(from);
    untilAt = zone && r.untilFixed ? r.untilInstant : r.hasUntil ? placed(r.until) : r.until;
    if (nothing)
        return RecurrenceRule::End::Done;
    return r.frequency >= RecurrenceRule::Daily ? periods() : withinDays();
}

} // namespace

RecurrenceRule::Time RecurrenceRule::time(int year, int month, int day, int hour, int minute, int second)
{
    return daysFromCivil(year, month, day) * Day + hour * 3600 + minute * 60 + second;
}

void RecurrenceRule::parts(Time t, int &year, int &month, int &day, int &hour, int &minute, int &second)
{
    const Time days = floorDiv(t, Day);
    const int rest = static_cast<int>(t - days * Day);
    civilFromDays(days, year, month, day);
    hour = rest / 3600;
    minute = rest / 60 % 60;
    second = rest % 60;
}

RecurrenceRule::End RecurrenceRule::walk(Time start, Time from, Time to, long long maxSteps,
                                         const std::function<bool(Time)> &take, const Zone &zone) const
{
    Walker walker(*this, start, from, to, maxSteps, take, zone);
    return walker.run();
}

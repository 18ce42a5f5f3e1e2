#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// The times of one recurrence rule (an iCalendar RRULE), walked in the wall-clock time of
// the series' start with a bound on the work: every day, period and candidate time looked
// at costs one step, so a rule that no date can match ends after a known number of steps
// instead of searching the calendar for ever. A walk can begin at a later time than the
// start (the window a listing asks for) without stepping through the years before it,
// unless the rule counts its occurrences (COUNT), which needs every one from the start.
class RecurrenceRule
{
public:
    enum Frequency { Secondly, Minutely, Hourly, Daily, Weekly, Monthly, Yearly };

    // A wall-clock time as seconds since 1970-01-01 00:00 of the same clock.
    using Time = std::int64_t;
    static Time time(int year, int month, int day, int hour, int minute, int second);
    static void parts(Time t, int &year, int &month, int &day, int &hour, int &minute, int &second);

    struct WeekDay
    {
        int day = 1; // 1 Monday to 7 Sunday
        int nth = 0; // the nth of its kind in the month or year (negative: from the end); 0 every
    };

    Frequency frequency = Daily;
    int interval = 1;
    long long count = 0;   // COUNT; 0 when none
    bool hasUntil = false;
    Time until = 0;        // UNTIL, in the start's clock
    bool untilFixed = false; // UNTIL names an instant, `untilInstant`, where a walk with a zone ends
    Time untilInstant = 0;
    int weekStart = 1;     // WKST, 1 Monday to 7 Sunday
    std::vector<int> bySecond, byMinute, byHour, byMonthDay, byYearDay, byWeekNo, byMonth, bySetPos;
    std::vector<WeekDay> byDay;

    // A stretch of a zone's clock read at one offset: readings from `begin` to before `end`,
    // each `offset` seconds ahead of its instant (seconds since 1970 UTC).
    struct Stretch
    {
        Time begin = 0;
        Time end = 0;
        Time offset = 0;
    };
    // The stretches of a zone's clock around a day of its readings (days since 1970), in
    // the order of their instants: every reading of that day lies in one of them or in a
    // gap between two.
    using Zone = std::function<std::vector<Stretch>(Time day)>;

    enum class End {
        Done,      // the rule has no further times (UNTIL, COUNT, or past the year 9999)
        Stopped,   // `take` asked to stop
        OutOfSteps // the step bound was reached
    };
    // Hands each time of the rule from `from` on, in order, to `take`, which returns false
    // to stop; the walk also stops (Stopped) at the first day or period that begins after
    // `to`. Times before `start` are not the rule's.
    //
    // Without a zone the times are readings of one clock that never changes. With one,
    // `start`, `from`, `to` and `until` are readings of its clock (UNTIL's instant holds
    // where it names one: of a reading that comes twice it may be the second), the rule's parts are
    // matched on its readings, and `take` gets instants, in order and each once: a time
    // of day of a daily or longer rule is a reading (one in a gap where the clocks go
    // forward takes the offset from before the gap, one that comes twice is the first,
    // and two that meet at one instant count once), while an hourly, minutely or
    // secondly rule steps by the time that passes, so that a change of the clocks
    // neither skips nor repeats its times.
    End walk(Time start, Time from, Time to, long long maxSteps, const std::function<bool(Time)> &take,
             const Zone &zone = Zone()) const;
};

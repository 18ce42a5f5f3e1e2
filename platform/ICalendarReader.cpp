#include "ICalendarReader.h"

#include "PimDate.h"
#include "PimItem.h"

#include <libical/ical.h>

#include <cmath>
#include <ctime>
#include <mutex>
#include <vector>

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

// The local date number of an iCalendar time; false for a missing or broken one.
bool localDate(icaltimetype t, double &date)
{
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t))
        return false;
    PimDate::Parts p;
    if (!icaltime_is_date(t) && (icaltime_is_utc(t) || t.zone)) {
        const std::time_t seconds = icaltime_as_timet_with_zone(t, t.zone ? t.zone : icaltimezone_get_utc_timezone());
        std::tm local{};
        if (!localtime_r(&seconds, &local))
            return false;
        p.year = local.tm_year + 1900;
        p.month = local.tm_mon + 1;
        p.day = local.tm_mday;
        p.hour = local.tm_hour;
        p.minute = local.tm_min;
        p.second = local.tm_sec;
    } else {
        p.year = t.year;
        p.month = t.month;
        p.day = t.day;
        if (!icaltime_is_date(t)) {
            p.hour = t.hour;
            p.minute = t.minute;
            p.second = t.second;
        }
    }
    if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > 31)
        return false;
    date = PimDate::fromParts(p);
    return std::isfinite(date);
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

// Half a second in date numbers: times closer than that are the same second.
const double HalfSecond = 0.5 / 86400;

const int CalendarFolder = 9;
const int TasksFolder = 13;

} // namespace

bool ICalendarReader::read(const std::string &text, int folder, PimItem &item)
{
    if (folder != CalendarFolder && folder != TasksFolder)
        return false;
    std::lock_guard<std::mutex> lock(libicalMutex());
    icalcomponent *root = icalparser_parse_string(text.c_str());
    icalcomponent *c = findComponent(root, folder == CalendarFolder ? ICAL_VEVENT_COMPONENT : ICAL_VTODO_COMPONENT);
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

std::vector<std::pair<double, double>> ICalendarReader::occurrences(const PimItem &appointment, double until,
                                                                    size_t limit)
{
    std::vector<std::pair<double, double>> out;
    if (!appointment.recurring || !appointment.source)
        return out;
    std::lock_guard<std::mutex> lock(libicalMutex());
    icalcomponent *root = icalparser_parse_string(appointment.source->c_str());
    icalcomponent *c = findComponent(root, ICAL_VEVENT_COMPONENT);
    icalproperty *rule = c ? icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY) : nullptr;
    const icaltimetype start = c ? icalcomponent_get_dtstart(c) : icaltime_null_time();
    const icalrecurrencetype recurrence = rule ? icalproperty_get_rrule(rule) : icalrecurrencetype();
    if (rule && (recurrence.freq < ICAL_DAILY_RECURRENCE || recurrence.freq > ICAL_YEARLY_RECURRENCE)) {
        // Appointments repeat by days at the finest. libical walks a finer rule unit by
        // unit and may never end when no time can match it, so such a rule is not walked:
        // the appointment's own start stands for its series.
        if (appointment.start < until && limit > 0)
            out.emplace_back(appointment.start, appointment.end);
    } else if (rule && !icaltime_is_null_time(start)) {
        const double length = appointment.end - appointment.start;
        // The dates the appointment excludes: a whole day, or one start time.
        std::vector<std::pair<bool, double>> excluded;
        for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_EXDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_EXDATE_PROPERTY)) {
            icaltimetype t = icalproperty_get_exdate(p);
            if (!t.zone && !icaltime_is_utc(t))
                t.zone = start.zone;
            double date = 0;
            if (localDate(t, date))
                excluded.emplace_back(icaltime_is_date(t), date);
        }
        const auto isExcluded = [&excluded](double date) {
            for (const auto &e : excluded) {
                if (e.first ? std::floor(date) == std::floor(e.second) : std::fabs(date - e.second) < HalfSecond)
                    return true;
            }
            return false;
        };
        icalrecur_iterator *it = icalrecur_iterator_new(recurrence, start);
        // Every step counts towards the limit, also one whose time cannot be placed, so
        // that a rule yielding only broken times still ends.
        for (size_t steps = 0; it && steps < limit; ++steps) {
            icaltimetype next = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(next))
                break;
            if (!next.zone)
                next.zone = start.zone; // the rule's times are in the start's zone
            double date = 0;
            if (!localDate(next, date))
                continue;
            if (date >= until)
                break;
            if (!isExcluded(date))
                out.emplace_back(date, date + length);
        }
        if (it)
            icalrecur_iterator_free(it);
    }
    if (root)
        icalcomponent_free(root);
    return out;
}

// The PIM store's recurring appointments: the occurrences a listing gives, the walk of a
// rule compared with the calendar library's, long series, rules no date matches, excluded
// dates, times in named zones at the turns of the clocks and zones a file defines itself.

#include "ICalendarReader.h"
#include "Journal.h"
#include "PimItems.h"
#include "PimStoreFixture.h"
#include "ProcessorClock.h"

#include <QTimeZone>

#include <cmath>
#include <vector>

#include <libical/ical.h>

class tst_PimRecurrences : public QObject, public PimStoreFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void recurrencesAreListedOnRequestAndEndlessRulesStop();
    void occurrencesShareTheAppointmentsText();
    void rulesListWhatTheCalendarLibraryLists_data();
    void rulesListWhatTheCalendarLibraryLists();
    void longSeriesAreListedFromTheWindowAsked_data();
    void longSeriesAreListedFromTheWindowAsked();
    void rulesNoDateCanMatchEndAtOnce();
    void aRuleFoundEmptyStillListsALongerWindow();
    void excludedDatesAreNotListed_data();
    void excludedDatesAreNotListed();
    void zonedTimesAtTheTurnsOfTheClocks_data();
    void zonedTimesAtTheTurnsOfTheClocks();
    void finerRulesStepByTheTimeThatPasses_data();
    void finerRulesStepByTheTimeThatPasses();
    void timesOfDayInAGapCountOnce_data();
    void timesOfDayInAGapCountOnce();
    void zonesAFileDefinesAreBounded_data();
    void zonesAFileDefinesAreBounded();
};

void tst_PimRecurrences::initTestCase()
{
    QVERIFY(startTestCase());
}

void tst_PimRecurrences::init()
{
    newDeviceFolder();
}

void tst_PimRecurrences::cleanup()
{
    Journal::setHook(nullptr);
}

void tst_PimRecurrences::recurrencesAreListedOnRequestAndEndlessRulesStop()
{
    const double now = PimDate::now();
    const double tomorrow = std::floor(now) + 1 + 10.0 / 24;
    QVERIFY(writeItem("calendar/1.ics", eventText("Weekly", tomorrow, "FREQ=WEEKLY")));
    QVERIFY(writeItem("calendar/2.ics", eventText("Three", tomorrow + 0.5, "FREQ=DAILY;COUNT=3")));
    QVERIFY(writeItem("calendar/3.ics", eventText("Once", tomorrow + 2.25)));
    QVERIFY(writeItem("calendar/4.ics", eventText("Past", now - 30)));
    QVERIFY(writeItem("calendar/5.ics", eventText("Every second", now - 1, "FREQ=SECONDLY")));
    PimStore store;
    QVERIFY(store.logon(0));
    PimItems all;
    QVERIFY(store.items(PimStore::Calendar, all));
    const std::string future = "[Start] >= <" + QString::number(now, 'f', 2).toStdString();

    PimItems series;
    QVERIFY(all.restrict(future, series));
    QCOMPARE(series.count(), 3); // the masters of the two series and "Once"

    all.setIncludeRecurrences(true);
    PimItems occurrences;
    QVERIFY(all.restrict(future, occurrences));
    QVERIFY(occurrences.sort("Start", false));
    // The endless rules stop at the bounds; the weekly one reaches the horizon.
    QVERIFY(occurrences.count() > 3 + 3 + 500);
    QStringList firstSix;
    double previous = -1;
    for (int i = 1; i <= occurrences.count(); ++i) {
        PimItem item;
        QVERIFY(occurrences.item(i, item));
        QVERIFY(item.start >= previous);
        previous = item.start;
        QVERIFY(item.start < now + PimItems::OccurrenceHorizonDays);
        if (item.oid != 5 && firstSix.size() < 6)
            firstSix << QString::fromStdString(item.subject);
    }
    QCOMPARE(firstSix, QStringList({"Weekly", "Three", "Three", "Once", "Three", "Weekly"}));
}

void tst_PimRecurrences::occurrencesShareTheAppointmentsText()
{
    // A daily series whose file is 100 KB: its occurrences point at the one text.
    const double tomorrow = std::floor(PimDate::now()) + 1 + 10.0 / 24;
    QByteArray text = eventText("Daily", tomorrow, "FREQ=DAILY");
    text.replace("END:VEVENT", "DESCRIPTION:" + QByteArray(100 * 1024, 'x') + "\r\nEND:VEVENT");
    QVERIFY(writeItem("calendar/1.ics", text));
    PimStore store;
    QVERIFY(store.logon(0));
    PimItems all;
    QVERIFY(store.items(PimStore::Calendar, all));
    PimItem series;
    QVERIFY(all.item(1, series));
    QVERIFY(series.source);
    all.setIncludeRecurrences(true);
    PimItems occurrences;
    QVERIFY(all.restrict("[Start] >= <0", occurrences));
    QVERIFY(occurrences.count() > 3000);
    for (const int i : {1, 2, occurrences.count()}) {
        PimItem occurrence;
        QVERIFY(occurrences.item(i, occurrence));
        QCOMPARE(occurrence.source.get(), series.source.get());
        QCOMPARE(occurrence.start, series.start + i - 1);
    }
    // Restricting the occurrences again keeps them as they are: no series is expanded twice.
    occurrences.setIncludeRecurrences(true);
    PimItems again;
    QVERIFY(occurrences.restrict("[Start] >= <0", again));
    QCOMPARE(again.count(), occurrences.count());
}

void tst_PimRecurrences::rulesListWhatTheCalendarLibraryLists_data()
{
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<QStringList>("expected"); // the first times; none: libical's
    for (const char *rule :
         {"FREQ=DAILY", "FREQ=DAILY;INTERVAL=3", "FREQ=DAILY;BYHOUR=9,17;BYMINUTE=0,30", "FREQ=DAILY;UNTIL=20260301T000000",
          "FREQ=WEEKLY;BYDAY=MO,WE,FR", "FREQ=WEEKLY;COUNT=5", "FREQ=MONTHLY;BYMONTHDAY=-1", "FREQ=MONTHLY;BYMONTHDAY=31",
          "FREQ=MONTHLY;BYDAY=2TU", "FREQ=MONTHLY;BYDAY=-1FR", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1",
          "FREQ=MONTHLY;INTERVAL=18", "FREQ=YEARLY", "FREQ=YEARLY;BYMONTH=3", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29",
          "FREQ=YEARLY;BYDAY=20MO", "FREQ=YEARLY;BYYEARDAY=1,100,-1", "FREQ=YEARLY;BYMONTH=11;BYDAY=1SU",
          "FREQ=HOURLY;INTERVAL=5", "FREQ=HOURLY;BYHOUR=9,12", "FREQ=MINUTELY;INTERVAL=15;BYDAY=SA",
          "FREQ=SECONDLY;INTERVAL=7200", "FREQ=SECONDLY;INTERVAL=1800;BYMINUTE=30;BYHOUR=8,20"})
        QTest::newRow(rule) << QByteArray(rule) << QStringList();
    // Where libical 3.0 strays from the standard: weeks from a Sunday two apart; the
    // Monday of ISO week 1 (it lists a Tuesday); a minute step of 90 from 10:30 within
    // three hours (09:00 and 10:30, where it lists 09:30 and 11:00); BYSETPOS in a week.
    QTest::newRow("FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;WKST=SU")
        << QByteArray("FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;WKST=SU")
        << QStringList{"2026-01-06T10:30:00", "2026-01-08T10:30:00", "2026-01-20T10:30:00", "2026-01-22T10:30:00"};
    QTest::newRow("FREQ=YEARLY;BYWEEKNO=1;BYDAY=MO")
        << QByteArray("FREQ=YEARLY;BYWEEKNO=1;BYDAY=MO")
        << QStringList{"2027-01-04T10:30:00", "2028-01-03T10:30:00", "2029-01-01T10:30:00"};
    QTest::newRow("FREQ=MINUTELY;INTERVAL=90;BYHOUR=9,10,11")
        << QByteArray("FREQ=MINUTELY;INTERVAL=90;BYHOUR=9,10,11")
        << QStringList{"2026-01-05T10:30:00", "2026-01-06T09:00:00", "2026-01-06T10:30:00", "2026-01-07T09:00:00"};
    QTest::newRow("FREQ=WEEKLY;BYDAY=MO,WE,FR;BYSETPOS=-1")
        << QByteArray("FREQ=WEEKLY;BYDAY=MO,WE,FR;BYSETPOS=-1")
        << QStringList{"2026-01-09T10:30:00", "2026-01-16T10:30:00", "2026-01-23T10:30:00"};
}

// The walk of a rule is the engine's own, bounded; it lists the times libical's iterator
// lists (or the standard's, where they differ), from the start and from a window a
// hundred days on.
void tst_PimRecurrences::rulesListWhatTheCalendarLibraryLists()
{
    QFETCH(QByteArray, rule);
    QFETCH(QStringList, expected);
    const QByteArray start = "20260105T103000"; // a Monday
    const QByteArray text = "BEGIN:VEVENT\r\nSUMMARY:x\r\nDTSTART:" + start + "\r\nDURATION:PT1H\r\nRRULE:" + rule
        + "\r\nEND:VEVENT\r\n";
    PimItem item;
    QVERIFY(ICalendarReader::read(text.toStdString(), PimStore::Calendar, item));
    const double until = item.start + 3 * 366;
    const int limit = 60;
    if (!expected.isEmpty()) {
        QStringList have;
        for (const auto &o : ICalendarReader::occurrences(item, item.start, until, size_t(expected.size())))
            have << shownDate(o.first);
        QCOMPARE(have, expected);
        return;
    }

    icalrecur_iterator *it = icalrecur_iterator_new(icalrecurrencetype_from_string(rule.constData()),
                                                    icaltime_from_string(start.constData()));
    QVERIFY(it);
    std::vector<double> theirs;
    while (theirs.size() < size_t(limit) * 4) {
        const icaltimetype t = icalrecur_iterator_next(it);
        if (icaltime_is_null_time(t))
            break;
        PimDate::Parts p;
        p.year = t.year;
        p.month = t.month;
        p.day = t.day;
        p.hour = t.hour;
        p.minute = t.minute;
        p.second = t.second;
        const double when = PimDate::fromParts(p);
        if (when >= until)
            break;
        theirs.push_back(when);
    }
    icalrecur_iterator_free(it);
    QVERIFY(!theirs.empty());

    for (const double from : {item.start, item.start + 100}) {
        QStringList want;
        for (const double when : theirs) {
            if (when >= from && want.size() < limit)
                want << shownDate(when);
        }
        QStringList have;
        for (const auto &o : ICalendarReader::occurrences(item, from, until, size_t(limit)))
            have << shownDate(o.first);
        if (want.size() < limit && theirs.size() == size_t(limit) * 4)
            have = have.mid(0, want.size()); // libical's list was cut before the window
        QCOMPARE(have, want);
    }
}

void tst_PimRecurrences::longSeriesAreListedFromTheWindowAsked_data()
{
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<int>("startDays"); // days before now the series starts
    QTest::addColumn<int>("perDay");
    QTest::addColumn<int>("gap"); // the longest time between two, in minutes
    QTest::newRow("daily since 1970") << QByteArray("FREQ=DAILY") << int(PimDate::now() - date(1970, 1, 1, 9)) << 1
                                      << 24 * 60;
    // 138 times a day: 23 hours, six minutes each.
    QTest::newRow("138 times a day since January")
        << QByteArray("FREQ=DAILY;BYHOUR=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22;"
                      "BYMINUTE=0,10,20,30,40,50")
        << 200 << 138 << 70;
    QTest::newRow("every minute since last year") << QByteArray("FREQ=MINUTELY") << 400 << 1440 << 1;
}

// The bound on the occurrences of a series counts from the window a listing asks for,
// not from the series' start: a long series is listed on from now.
void tst_PimRecurrences::longSeriesAreListedFromTheWindowAsked()
{
    QFETCH(QByteArray, rule);
    QFETCH(int, startDays);
    QFETCH(int, perDay);
    QFETCH(int, gap);
    const double now = PimDate::now();
    QVERIFY(writeItem("calendar/1.ics", eventText("Long", std::floor(now) - startDays, rule)));
    PimStore store;
    QVERIFY(store.logon(0));
    PimItems all;
    QVERIFY(store.items(PimStore::Calendar, all));
    all.setIncludeRecurrences(true);
    PimItems listed;
    QVERIFY(all.restrict("[Start] >= <" + QString::number(now, 'f', 5).toStdString(), listed));
    const qint64 inHorizon = qint64(PimItems::OccurrenceHorizonDays) * perDay;
    QCOMPARE(listed.count(), int(std::min<qint64>(inHorizon, qint64(PimItems::MaxOccurrences))));
    PimItem first;
    QVERIFY(listed.item(1, first));
    QVERIFY(first.start >= now);
    QVERIFY(first.start <= now + gap / 1440.0 + 1.0 / 86400);
}

// Rules that no date can match (and one whose every time is excluded) list nothing, and
// ten of them end long before the calendar library's walk of one of them did.
void tst_PimRecurrences::rulesNoDateCanMatchEndAtOnce()
{
    const char *const rules[] = {"FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30",
                                 "FREQ=DAILY;BYMONTHDAY=31;BYMONTH=4",
                                 "FREQ=MONTHLY;BYMONTHDAY=31;BYMONTH=2,4",
                                 "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30",
                                 "FREQ=WEEKLY;BYDAY=MO,TU;BYSETPOS=100",
                                 "FREQ=MONTHLY;BYDAY=MO,TU;BYSETPOS=100",
                                 "FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=30",
                                 "FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=31",
                                 "FREQ=SECONDLY;INTERVAL=2;BYSECOND=1",
                                 "FREQ=YEARLY;BYWEEKNO=54"};
    int oid = 1;
    for (const char *rule : rules)
        QVERIFY(writeItem(QStringLiteral("calendar/%1.ics").arg(oid++),
                          eventText("Never", date(1970, 1, 1, 10), rule)));
    PimStore store;
    QVERIFY(store.logon(0));
    PimItems all;
    QVERIFY(store.items(PimStore::Calendar, all));
    QCOMPARE(all.count(), 10);
    all.setIncludeRecurrences(true);
    ProcessorClock timer;
    for (int listing = 0; listing < 2; ++listing) {
        PimItems listed;
        QVERIFY(all.restrict("[Start] >= <" + QString::number(PimDate::now(), 'f', 5).toStdString(), listed));
        QCOMPARE(listed.count(), 0);
    }
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
}

// A rule remembered as listing nothing in one window still lists what a longer window
// holds.
void tst_PimRecurrences::aRuleFoundEmptyStillListsALongerWindow()
{
    const QByteArray text = "BEGIN:VEVENT\r\nSUMMARY:x\r\nDTSTART:20260105T103000\r\nDURATION:PT1H\r\n"
                            "RRULE:FREQ=YEARLY;BYMONTH=9;BYMONTHDAY=1\r\nEND:VEVENT\r\n";
    PimItem item;
    QVERIFY(ICalendarReader::read(text.toStdString(), PimStore::Calendar, item));
    QVERIFY(ICalendarReader::occurrences(item, item.start, item.start + 100, 10).empty());
    QVERIFY(ICalendarReader::occurrences(item, item.start + 10, item.start + 100, 10).empty());
    const auto longer = ICalendarReader::occurrences(item, item.start, item.start + 400, 10);
    QCOMPARE(int(longer.size()), 1);
    QCOMPARE(longer.front().first, date(2026, 9, 1, 10, 30));
}

void tst_PimRecurrences::excludedDatesAreNotListed_data()
{
    QTest::addColumn<QByteArray>("start");     // DTSTART line
    QTest::addColumn<QByteArray>("excluded");  // EXDATE lines
    QTest::addColumn<QList<int>>("days");      // days after the first of the occurrences listed
    QTest::newRow("none excluded") << QByteArray("DTSTART:20260701T100000") << QByteArray() << QList<int>{0, 1, 2, 3};
    QTest::newRow("the second day, floating")
        << QByteArray("DTSTART:20260701T100000") << QByteArray("EXDATE:20260702T100000\r\n") << QList<int>{0, 2, 3};
    QTest::newRow("two in one line, UTC")
        << QByteArray("DTSTART:20260701T080000Z") << QByteArray("EXDATE:20260701T080000Z,20260703T080000Z\r\n")
        << QList<int>{1, 3};
    QTest::newRow("two lines, whole days")
        << QByteArray("DTSTART:20260701T100000")
        << QByteArray("EXDATE;VALUE=DATE:20260702\r\nEXDATE;VALUE=DATE:20260704\r\n") << QList<int>{0, 2};
    QTest::newRow("another time of that day stays")
        << QByteArray("DTSTART:20260701T100000") << QByteArray("EXDATE:20260702T110000\r\n") << QList<int>{0, 1, 2, 3};
    QTest::newRow("in the start's zone")
        << QByteArray("DTSTART;TZID=Europe/Berlin:20260701T100000")
        << QByteArray("EXDATE;TZID=Europe/Berlin:20260703T100000\r\n") << QList<int>{0, 1, 3};
}

// A daily series of four: the dates it excludes are left out (they still count
// towards the four).
void tst_PimRecurrences::excludedDatesAreNotListed()
{
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, excluded);
    QFETCH(QList<int>, days);
    const QByteArray text = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:Four\r\n" + start
        + "\r\nDURATION:PT1H\r\nRRULE:FREQ=DAILY;COUNT=4\r\n" + excluded + "END:VEVENT\r\nEND:VCALENDAR\r\n";
    PimItem item;
    QVERIFY(ICalendarReader::read(text.toStdString(), PimStore::Calendar, item));
    QVERIFY(item.recurring);
    QList<int> listed;
    for (const auto &occurrence : ICalendarReader::occurrences(item, item.start, item.start + 100, 100)) {
        listed << qRound(occurrence.first - item.start);
        QCOMPARE(qRound((occurrence.second - occurrence.first) * 86400), 3600); // an hour each
    }
    QCOMPARE(listed, days);
}

void tst_PimRecurrences::zonedTimesAtTheTurnsOfTheClocks_data()
{
    QTest::addColumn<QByteArray>("start"); // DTSTART line of a daily series
    QTest::addColumn<QStringList>("listed"); // its first times, in the local zone (CET)
    // Where the clocks go forward, a time in the gap is read with the offset from before it:
    // 02:30 is 03:30.
    QTest::newRow("Berlin, clocks forward")
        << QByteArray("DTSTART;TZID=Europe/Berlin:20260327T023000")
        << QStringList{"2026-03-27T02:30:00", "2026-03-28T02:30:00", "2026-03-29T03:30:00", "2026-03-30T02:30:00"};
    QTest::newRow("New York, clocks forward")
        << QByteArray("DTSTART;TZID=America/New_York:20260307T023000")
        << QStringList{"2026-03-07T08:30:00", "2026-03-08T08:30:00", "2026-03-09T07:30:00"};
    // Where they go back, a time that comes twice is the first of the two.
    QTest::newRow("New York, clocks back")
        << QByteArray("DTSTART;TZID=America/New_York:20261031T013000")
        << QStringList{"2026-10-31T06:30:00", "2026-11-01T06:30:00", "2026-11-02T07:30:00"};
    // Far in the future the zone's rules go on as they are.
    QTest::newRow("Berlin in 2972, clocks forward")
        << QByteArray("DTSTART;TZID=Europe/Berlin:29720327T023000")
        << QStringList{"2972-03-27T02:30:00", "2972-03-28T02:30:00", "2972-03-29T03:30:00", "2972-03-30T02:30:00"};
    QTest::newRow("Berlin in 2972, summer and winter")
        << QByteArray("DTSTART;TZID=Europe/Berlin:29720723T180000")
        << QStringList{"2972-07-23T18:00:00", "2972-07-24T18:00:00"};
    QTest::newRow("New York in 2972")
        << QByteArray("DTSTART;TZID=America/New_York:29720130T180000")
        << QStringList{"2972-01-31T00:00:00", "2972-02-01T00:00:00"};
}

// A series in a named zone is listed at the local times its zone's clock gives: at the
// turns of the clocks as the iCalendar standard reads them, and in any year.
void tst_PimRecurrences::zonedTimesAtTheTurnsOfTheClocks()
{
    QFETCH(QByteArray, start);
    QFETCH(QStringList, listed);
    const QByteArray text = "BEGIN:VEVENT\r\nSUMMARY:x\r\n" + start + "\r\nDURATION:PT1H\r\nRRULE:FREQ=DAILY;COUNT="
        + QByteArray::number(listed.size()) + "\r\nEND:VEVENT\r\n";
    PimItem item;
    QVERIFY(ICalendarReader::read(text.toStdString(), PimStore::Calendar, item));
    QStringList have;
    for (const auto &o : ICalendarReader::occurrences(item, item.start - 1, item.start + 10, 10))
        have << shownDate(o.first);
    QCOMPARE(have, listed);
}

// A local date number as its reading, also one the local clock skips ("2026-03-29T02:16:00").
static QString reading(double number)
{
    const PimDate::Parts p = PimDate::toParts(number);
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
}

static QString reading(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

void tst_PimRecurrences::finerRulesStepByTheTimeThatPasses_data()
{
    QTest::addColumn<QByteArray>("start");    // DTSTART line
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<int>("step");            // seconds between two times of the series
    QTest::addColumn<QList<int>>("hours");    // hours of the start's clock the times keep; none: all
    QTest::addColumn<QByteArray>("excluded"); // a UTC time the series excludes, or none
    QTest::addColumn<QDateTime>("from");      // the window asked for, in local time (CET)
    QTest::addColumn<QDateTime>("until");
    const auto local = [](int month, int day, int hour) { return QDateTime(QDate(2026, month, day), QTime(hour, 0)); };
    const QList<int> all;
    // The clocks go back at 03:00 on 25 October (02:00 to 03:00 comes twice) and forward at
    // 02:00 on 29 March, in Berlin and in the local zone alike.
    QTest::newRow("every 38 minutes, clocks back")
        << QByteArray("DTSTART;TZID=Europe/Berlin:20261024T220000") << QByteArray("FREQ=MINUTELY;INTERVAL=38")
        << 38 * 60 << all << QByteArray() << local(10, 24, 22) << local(10, 25, 8);
    QTest::newRow("every 38 minutes, counted, clocks back")
        << QByteArray("DTSTART;TZID=Europe/Berlin:20261024T220000") << QByteArray("FREQ=MINUTELY;INTERVAL=38;COUNT=30")
        << 38 * 60 << all << QByteArray() << local(10, 24, 0) << local(10, 26, 0);
    QTest::newRow("every 38 minutes, from a later window, clocks back")
        << QByteArray("DTSTART;TZID=Europe/Berlin:20261020T091300") << QByteArray("FREQ=MINUTELY;INTERVAL=38")
        << 38 * 60 << all << QByteArray() << local(10, 25, 0) << local(10, 25, 6);
    QTest::newRow("every 38 minutes, clocks forward")
        << QByteArray("DTSTART;TZID=Europe/Berlin:20260328T220000") << QByteArray("FREQ=MINUTELY;INTERVAL=38")
        << 38 * 60 << all << QByteArray() << local(3, 28, 22) << local(3, 29, 8);
    QTest::newRow("every 15 minutes from 1 to 3, clocks back")
        << QByteArray("DTSTART;TZID=Europe/Berlin:20261024T230000") << QByteArray("FREQ=MINUTELY;INTERVAL=15;BYHOUR=1,2,3")
        << 15 * 60 << QList<int>{1, 2, 3} << QByteArray() << local(10, 24, 22) << local(10, 25, 8);
    QTest::newRow("every 15 minutes from 1 to 3, clocks forward")
        << QByteArray("DTSTART;TZID=Europe/Berlin:20260328T230000") << QByteArray("FREQ=MINUTELY;INTERVAL=15;BYHOUR=1,2,3")
        << 15 * 60 << QList<int>{1, 2, 3} << QByteArray() << local(3, 28, 22) << local(3, 29, 8);
    QTest::newRow("hourly, clocks back")
        << QByteArray("DTSTART;TZID=Europe/Berlin:20261024T233000") << QByteArray("FREQ=HOURLY") << 3600 << all
        << QByteArray() << local(10, 24, 22) << local(10, 25, 8);
    QTest::newRow("hourly, the second 02:30 excluded")
        << QByteArray("DTSTART;TZID=Europe/Berlin:20261024T233000") << QByteArray("FREQ=HOURLY") << 3600 << all
        << QByteArray("20261025T013000Z") << local(10, 24, 22) << local(10, 25, 8);
    QTest::newRow("hourly until the second 02:30")
        << QByteArray("DTSTART;TZID=Europe/Berlin:20261024T183000")
        << QByteArray("FREQ=HOURLY;UNTIL=20261025T013000Z") << 3600 << all << QByteArray() << local(10, 24, 18)
        << local(10, 25, 8);
    QTest::newRow("every 5 hours, clocks back")
        << QByteArray("DTSTART;TZID=Europe/Berlin:20261023T233000") << QByteArray("FREQ=HOURLY;INTERVAL=5") << 5 * 3600
        << all << QByteArray() << local(10, 23, 22) << local(10, 27, 0);
    QTest::newRow("hourly, clocks forward")
        << QByteArray("DTSTART;TZID=Europe/Berlin:20260328T233000") << QByteArray("FREQ=HOURLY") << 3600 << all
        << QByteArray() << local(3, 28, 22) << local(3, 29, 8);
    QTest::newRow("every 38 minutes in UTC, local clocks back")
        << QByteArray("DTSTART:20261024T220000Z") << QByteArray("FREQ=MINUTELY;INTERVAL=38") << 38 * 60 << all
        << QByteArray() << local(10, 25, 0) << local(10, 25, 8);
    // A floating time is a reading of whatever clock: it steps on its readings, past the
    // local clock's turns.
    QTest::newRow("floating, every 38 minutes, local clocks back")
        << QByteArray("DTSTART:20261024T220000") << QByteArray("FREQ=MINUTELY;INTERVAL=38") << 38 * 60 << all
        << QByteArray() << local(10, 24, 22) << local(10, 25, 8);
    QTest::newRow("floating, hourly, local clocks forward")
        << QByteArray("DTSTART:20260328T233000") << QByteArray("FREQ=HOURLY") << 3600 << all << QByteArray()
        << local(3, 28, 22) << local(3, 29, 8);
}

// An hourly or minutely series in a named zone or in UTC steps by the time that passes:
// where the clocks turn none of its times is lost, repeated or out of order, and the
// local dates listed are those of the instants worked out here by Qt's own zones.
void tst_PimRecurrences::finerRulesStepByTheTimeThatPasses()
{
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, rule);
    QFETCH(int, step);
    QFETCH(QList<int>, hours);
    QFETCH(QByteArray, excluded);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, until);
    QByteArray text = "BEGIN:VEVENT\r\nSUMMARY:x\r\n" + start + "\r\nDURATION:PT10M\r\nRRULE:" + rule + "\r\n";
    if (!excluded.isEmpty())
        text += "EXDATE:" + excluded + "\r\n";
    text += "END:VEVENT\r\n";
    PimItem item;
    QVERIFY(ICalendarReader::read(text.toStdString(), PimStore::Calendar, item));

    // The series worked out apart from the reader: a fixed one in instants, a floating
    // one in readings (kept in UTC, which never turns).
    const QByteArray startText = start.mid(start.indexOf(':') + 1);
    const bool floating = !start.contains("TZID") && !startText.endsWith('Z');
    const QDateTime startClock = QDateTime::fromString(QString::fromLatin1(startText.left(15)), "yyyyMMddTHHmmss");
    const QTimeZone berlin("Europe/Berlin");
    QVERIFY(berlin.isValid());
    const QTimeZone zone = start.contains("TZID") ? berlin : QTimeZone::utc();
    const QDateTime first(startClock.date(), startClock.time(), zone);
    const auto placed = [&](const QDateTime &localTime) {
        return floating ? QDateTime(localTime.date(), localTime.time(), Qt::UTC) : localTime;
    };
    const qint64 begin = placed(from).toSecsSinceEpoch();
    const qint64 end = placed(until).toSecsSinceEpoch();
    const auto utc = [](const QByteArray &text) {
        QDateTime t = QDateTime::fromString(QString::fromLatin1(text.left(15)), "yyyyMMddTHHmmss");
        t.setTimeSpec(Qt::UTC);
        return t.toSecsSinceEpoch();
    };
    const qint64 skipped = excluded.isEmpty() ? -1 : utc(excluded);
    const int count = rule.contains("COUNT=") ? rule.mid(rule.indexOf("COUNT=") + 6).toInt() : -1;
    const qint64 last = rule.contains("UNTIL=") ? utc(rule.mid(rule.indexOf("UNTIL=") + 6)) : end;
    QStringList want;
    int counted = 0;
    for (qint64 t = first.toSecsSinceEpoch(); t < end && t <= last && counted != count; t += step) {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(t, zone);
        if (!hours.isEmpty() && !hours.contains(at.time().hour()))
            continue;
        ++counted;
        if (t >= begin && t != skipped)
            want << reading(floating ? at : at.toLocalTime());
    }
    QVERIFY(want.size() >= 8);

    QStringList have;
    for (const auto &o : ICalendarReader::occurrences(item, date(from.date().year(), from.date().month(),
                                                                  from.date().day(), from.time().hour()),
                                                      date(until.date().year(), until.date().month(),
                                                           until.date().day(), until.time().hour()),
                                                      1000))
        have << reading(o.first);
    QCOMPARE(have, want);
}

void tst_PimRecurrences::timesOfDayInAGapCountOnce_data()
{
    QTest::addColumn<QByteArray>("start"); // DTSTART line of a daily series at 01:00, 01:30, 02:00 ...
    QTest::addColumn<QStringList>("listed"); // its first times on the day the clocks turn, local (CET)
    // 02:00 and 02:30 do not come: read with the offset from before, they meet 03:00 and
    // 03:30, each listed once and in order.
    QTest::newRow("clocks forward")
        << QByteArray("DTSTART;TZID=Europe/Berlin:20260329T010000")
        << QStringList{"2026-03-29T01:00:00", "2026-03-29T01:30:00", "2026-03-29T03:00:00", "2026-03-29T03:30:00",
                       "2026-03-30T01:00:00"};
    // 02:00 and 02:30 come twice: the first of each.
    QTest::newRow("clocks back")
        << QByteArray("DTSTART;TZID=Europe/Berlin:20261025T010000")
        << QStringList{"2026-10-25T01:00:00", "2026-10-25T01:30:00", "2026-10-25T02:00:00", "2026-10-25T02:30:00",
                       "2026-10-25T03:00:00", "2026-10-25T03:30:00", "2026-10-26T01:00:00"};
}

// A daily series' times of day are readings of its zone's clock: where the clocks skip
// some, two readings that meet at one instant are one time of the series.
void tst_PimRecurrences::timesOfDayInAGapCountOnce()
{
    QFETCH(QByteArray, start);
    QFETCH(QStringList, listed);
    const QByteArray text = "BEGIN:VEVENT\r\nSUMMARY:x\r\n" + start
        + "\r\nDURATION:PT10M\r\nRRULE:FREQ=DAILY;BYHOUR=1,2,3;BYMINUTE=0,30;COUNT=" + QByteArray::number(listed.size())
        + "\r\nEND:VEVENT\r\n";
    PimItem item;
    QVERIFY(ICalendarReader::read(text.toStdString(), PimStore::Calendar, item));
    QStringList have;
    for (const auto &o : ICalendarReader::occurrences(item, item.start - 1, item.start + 10, 20))
        have << reading(o.first);
    QCOMPARE(have, listed);
}

void tst_PimRecurrences::zonesAFileDefinesAreBounded_data()
{
    QTest::addColumn<QByteArray>("standard"); // DTSTART and RRULE lines of the zone's winter part
    QTest::addColumn<bool>("read");
    const QByteArray months = "BYMONTH=1,2,3,4,5,6,7,8,9,10,11,12;BYMONTHDAY=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,"
                              "17,18,19,20,21,22,23,24,25,26,27,28,29,30,31";
    QTest::newRow("yearly from 1601, as calendar programs write it")
        << QByteArray("DTSTART:16010101T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU") << true;
    QTest::newRow("every day of every month, ten times")
        << QByteArray("DTSTART:16010101T030000\r\nRRULE:FREQ=YEARLY;" + months + ";COUNT=10") << true;
    QTest::newRow("every day of every month from 2450")
        << QByteArray("DTSTART:24500101T030000\r\nRRULE:FREQ=YEARLY;" + months) << true;
    QTest::newRow("every day of every month from 1601")
        << QByteArray("DTSTART:16010101T030000\r\nRRULE:FREQ=YEARLY;" + months) << false;
    QTest::newRow("every 133 seconds")
        << QByteArray("DTSTART:20261024T220000\r\nRRULE:FREQ=SECONDLY;INTERVAL=133") << false;
    QTest::newRow("daily") << QByteArray("DTSTART:20260101T030000\r\nRRULE:FREQ=DAILY") << false;
    QTest::newRow("yearly at several hours")
        << QByteArray("DTSTART:16010101T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU;BYHOUR=1,2,3") << false;
}

// A zone a file defines itself is converted by the calendar library, which lists every
// turn of its clocks up to the time converted: one whose parts could turn them more often
// than a reading lists is not read (an appointment in it is not taken), where a rule of
// every few seconds held one conversion for a minute. A zone as calendar programs write
// it is read and its times placed by its own offsets.
void tst_PimRecurrences::zonesAFileDefinesAreBounded()
{
    QFETCH(QByteArray, standard);
    QFETCH(bool, read);
    const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTIMEZONE\r\nTZID:Own\r\n"
                            "BEGIN:STANDARD\r\n" + standard + "\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
                            "END:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\n"
                            "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
                            "END:DAYLIGHT\r\nEND:VTIMEZONE\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\n"
                            "DTSTART;TZID=Own:20260701T100000\r\nDURATION:PT1H\r\nRRULE:FREQ=DAILY;COUNT=2\r\n"
                            "END:VEVENT\r\nEND:VCALENDAR\r\n";
    PimItem item;
    QCOMPARE(ICalendarReader::read(text.toStdString(), PimStore::Calendar, item), read);
    if (!read)
        return;
    QStringList have;
    for (const auto &o : ICalendarReader::occurrences(item, item.start - 1, item.start + 10, 10))
        have << shownDate(o.first);
    // The local zone of the tests (CET) keeps summer time as the file's zone does in July.
    QCOMPARE(have, (QStringList{"2026-07-01T10:00:00", "2026-07-02T10:00:00"}));
}

QTEST_GUILESS_MAIN(tst_PimRecurrences)
#include "tst_PimRecurrences.moc"

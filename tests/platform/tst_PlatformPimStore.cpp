// The PIM store: date numbers, the vCard and iCalendar readers, restrictions, item
// collections with their order, recurrences and sorting, and the notifier that posts
// changes of the item files to the logged-on window. Notifications are waited for with
// QTRY_*; no test asserts how soon they come, and a test that expects nothing from one
// folder waits for a later change of another instead of for a time.

#include "DeviceFolder.h"
#include "DeviceWindows.h"
#include "FifoTrap.h"
#include "ICalendarReader.h"
#include "Journal.h"
#include "MessageLoop.h"
#include "PimDate.h"
#include "PimItems.h"
#include "PimRestriction.h"
#include "PimStore.h"
#include "VCardReader.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include <sys/stat.h>

#include <libical/ical.h>

namespace {

// Central European time as a POSIX rule, so local times do not depend on the machine.
const char *const TestZone = "CET-1CEST,M3.5.0,M10.5.0/3";

double date(int y, int m, int d, int h = 0, int mi = 0, int s = 0)
{
    PimDate::Parts p;
    p.year = y;
    p.month = m;
    p.day = d;
    p.hour = h;
    p.minute = mi;
    p.second = s;
    return PimDate::fromParts(p);
}

// An iCalendar UTC time text for a local date number.
QByteArray icalLocal(double number)
{
    const PimDate::Parts p = PimDate::toParts(number);
    return QStringLiteral("%1%2%3T%4%5%6")
        .arg(p.year, 4, 10, QLatin1Char('0'))
        .arg(p.month, 2, 10, QLatin1Char('0'))
        .arg(p.day, 2, 10, QLatin1Char('0'))
        .arg(p.hour, 2, 10, QLatin1Char('0'))
        .arg(p.minute, 2, 10, QLatin1Char('0'))
        .arg(p.second, 2, 10, QLatin1Char('0'))
        .toLatin1();
}

QByteArray eventText(const QByteArray &summary, double start, const QByteArray &rule = QByteArray())
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nSUMMARY:" + summary + "\r\nDTSTART:"
        + icalLocal(start) + "\r\nDTEND:" + icalLocal(start + 1.0 / 24) + "\r\n";
    if (!rule.isEmpty())
        text += "RRULE:" + rule + "\r\n";
    return text + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// A local date number as an ISO text ("2026-01-05T10:30:00").
QString shownDate(double number)
{
    const PimDate::Parts p = PimDate::toParts(number);
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second)).toString(Qt::ISODate);
}

QByteArray contact(const QByteArray &name)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\nN:" + name + ";;;;\r\nEND:VCARD\r\n";
}

} // namespace

class tst_PlatformPimStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dateNumbers_data();
    void dateNumbers();
    void vcards_data();
    void vcards();
    void icalendar_data();
    void icalendar();
    void restrictionTexts_data();
    void restrictionTexts();
    void restrictionValues_data();
    void restrictionValues();

    void logonMakesTheFoldersOrFails();
    void collectionsCountWhatCannotBeRead();
    void contactsComeByNameIgnoringCase();
    void itemFromOid();
    void itemFilesAreReadFromTheFileOpened();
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
    void sortOrders();
    void notificationsFollowTheFolderMode();

private:
    bool writeItem(const QString &relative, const QByteArray &text);
    QString pim(const QString &relative) const
    {
        return QString::fromStdString(PimStore::folderPath()) + QLatin1Char('/') + relative;
    }

    QTemporaryDir deviceDir;
};

void tst_PlatformPimStore::initTestCase()
{
    QVERIFY(deviceDir.isValid());
    qputenv("TZ", TestZone);
    tzset();
}

void tst_PlatformPimStore::init()
{
    QDir(deviceDir.path() + QStringLiteral("/device")).removeRecursively();
    qputenv("KESTRO_DEVICE_DIR", (deviceDir.path() + QStringLiteral("/device")).toLocal8Bit());
    DeviceFolder::reset();
}

void tst_PlatformPimStore::cleanup()
{
    Journal::setHook(nullptr);
}

bool tst_PlatformPimStore::writeItem(const QString &relative, const QByteArray &text)
{
    const QString path = pim(relative);
    QSaveFile f(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && f.open(QIODevice::WriteOnly) && f.write(text) == text.size()
        && f.commit();
}

void tst_PlatformPimStore::dateNumbers_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("hour");
    QTest::addColumn<double>("number");
    QTest::newRow("the first day") << 1899 << 12 << 30 << 0 << 0.0;
    QTest::newRow("noon of the next") << 1899 << 12 << 31 << 12 << 1.5;
    QTest::newRow("1900, no leap day") << 1900 << 3 << 1 << 0 << 61.0;
    QTest::newRow("2000") << 2000 << 1 << 1 << 6 << 36526.25;
    QTest::newRow("leap day 2024") << 2024 << 2 << 29 << 18 << 45351.75;
}

void tst_PlatformPimStore::dateNumbers()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(int, hour);
    QFETCH(double, number);
    QCOMPARE(date(year, month, day, hour), number);
    const PimDate::Parts back = PimDate::toParts(number);
    QCOMPARE(back.year, year);
    QCOMPARE(back.month, month);
    QCOMPARE(back.day, day);
    QCOMPARE(back.hour, hour);
}

void tst_PlatformPimStore::vcards_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QStringList>("fields"); // FN, given, family, mobile, home, home2, work, work2, picture
    QTest::newRow("all fields")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna Berg\r\nN:Berg;Anna;;;\r\n"
                      "TEL;TYPE=CELL:+49 170 1\r\nTEL;TYPE=HOME:030 1\r\nTEL;TYPE=HOME:030 2\r\n"
                      "TEL;TYPE=WORK,VOICE:040 1\r\nTEL;TYPE=WORK:040 2\r\nTEL;TYPE=WORK:040 3\r\n"
                      "PHOTO;ENCODING=b;TYPE=PNG:aGVs\r\n bG8=\r\nEND:VCARD\r\n")
        << true
        << QStringList{"Anna Berg", "Anna", "Berg", "+49 170 1", "030 1", "030 2", "040 1", "040 2", "hello"};
    QTest::newRow("escapes, groups, folding, old style types")
        << QByteArray("begin:vcard\nfn:M\\, J\\;K\nn:M\\;x;J\nitem1.TEL;HOME:1\ntel;type=\"cell\":2\nEND:VCARD")
        << true << QStringList{"M, J;K", "J", "M;x", "2", "1", "", "", "", ""};
    QTest::newRow("no end") << QByteArray("BEGIN:VCARD\r\nFN:A\r\n") << false << QStringList();
    QTest::newRow("no begin") << QByteArray("FN:A\r\nEND:VCARD\r\n") << false << QStringList();
    QTest::newRow("broken photo is left out")
        << QByteArray("BEGIN:VCARD\nFN:A\nPHOTO;ENCODING=b:*!*\nEND:VCARD\n") << true
        << QStringList{"A", "", "", "", "", "", "", "", ""};
}

void tst_PlatformPimStore::vcards()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, parses);
    QFETCH(QStringList, fields);
    PimItem item;
    QCOMPARE(VCardReader::read(text.toStdString(), item), parses);
    if (!parses)
        return;
    const QStringList got{QString::fromStdString(item.fileAs),   QString::fromStdString(item.firstName),
                          QString::fromStdString(item.lastName), QString::fromStdString(item.mobile),
                          QString::fromStdString(item.home),     QString::fromStdString(item.home2),
                          QString::fromStdString(item.business), QString::fromStdString(item.business2),
                          QString::fromStdString(item.picture)};
    QCOMPARE(got, fields);
}

void tst_PlatformPimStore::icalendar_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("folder");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("endOrDue");
    QTest::addColumn<bool>("flag"); // recurring for appointments, complete for tasks
    QTest::newRow("UTC event becomes local (summer: +2 h)")
        << QByteArray("BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:Dentist\nDTSTART:20260701T080000Z\n"
                      "DTEND:20260701T090000Z\nEND:VEVENT\nEND:VCALENDAR\n")
        << int(PimStore::Calendar) << true << "Dentist" << date(2026, 7, 1, 10) << date(2026, 7, 1, 11) << false;
    QTest::newRow("bare event, floating time, duration, rule")
        << QByteArray("BEGIN:VEVENT\nSUMMARY:Gym\nDTSTART:20260105T180000\nDURATION:PT2H\nRRULE:FREQ=WEEKLY\n"
                      "END:VEVENT\n")
        << int(PimStore::Calendar) << true << "Gym" << date(2026, 1, 5, 18) << date(2026, 1, 5, 20) << true;
    QTest::newRow("event without start") << QByteArray("BEGIN:VEVENT\nSUMMARY:x\nEND:VEVENT\n")
                                         << int(PimStore::Calendar) << false << "" << 0.0 << 0.0 << false;
    QTest::newRow("task in a calendar file") << QByteArray("BEGIN:VTODO\nSUMMARY:x\nEND:VTODO\n")
                                             << int(PimStore::Calendar) << false << "" << 0.0 << 0.0 << false;
    QTest::newRow("task, whole days, completed")
        << QByteArray("BEGIN:VCALENDAR\nBEGIN:VTODO\nSUMMARY:Taxes\nDTSTART:20260301T093000\n"
                      "DUE;VALUE=DATE:20260331\nSTATUS:COMPLETED\nEND:VTODO\nEND:VCALENDAR\n")
        << int(PimStore::Tasks) << true << "Taxes" << date(2026, 3, 1) << date(2026, 3, 31) << true;
    QTest::newRow("not iCalendar") << QByteArray("hello\n") << int(PimStore::Tasks) << false << "" << 0.0 << 0.0
                                   << false;
}

void tst_PlatformPimStore::icalendar()
{
    QFETCH(QByteArray, text);
    QFETCH(int, folder);
    QFETCH(bool, parses);
    QFETCH(QString, subject);
    QFETCH(double, start);
    QFETCH(double, endOrDue);
    QFETCH(bool, flag);
    PimItem item;
    QCOMPARE(ICalendarReader::read(text.toStdString(), folder, item), parses);
    if (!parses)
        return;
    QCOMPARE(QString::fromStdString(item.subject), subject);
    QCOMPARE(item.start, start);
    if (folder == PimStore::Calendar) {
        QCOMPARE(item.end, endOrDue);
        QCOMPARE(item.recurring, flag);
    } else {
        QVERIFY(item.hasDue);
        QCOMPARE(item.due, endOrDue);
        QCOMPARE(item.complete, flag);
    }
}

void tst_PlatformPimStore::restrictionTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("folder");
    QTest::addColumn<bool>("parses");
    QTest::newRow("appointments probe")
        << "[Start] >= <46000.25 OR ([IsRecurring] = TRUE AND [End] > <46000.25)" << int(PimStore::Calendar) << true;
    QTest::newRow("appointments list") << "[Start] >= <46000.25" << int(PimStore::Calendar) << true;
    QTest::newRow("overdue tasks") << "[DueDate] < <46000.00 AND [Complete] = FALSE" << int(PimStore::Tasks) << true;
    QTest::newRow("tasks not due") << "[DueDate] >= <46000.00 AND [Complete] = FALSE" << int(PimStore::Tasks) << true;
    QTest::newRow("tasks due today") << "[DueDate] = <46000.00 AND [Complete] = FALSE" << int(PimStore::Tasks) << true;
    QTest::newRow("a word where a comparison belongs")
        << "([Start] <> <1 or [Start] <= <2) and not_a_word" << int(PimStore::Calendar) << false;
    QTest::newRow("keywords in any case") << "([Start] <> <1 or [Start] <= <2) and [End] < <3"
                                          << int(PimStore::Calendar) << true;
    QTest::newRow("empty") << "" << int(PimStore::Calendar) << false;
    QTest::newRow("number without <") << "[Start] >= 46000" << int(PimStore::Calendar) << false;
    QTest::newRow("flag with a number") << "[IsRecurring] = <1" << int(PimStore::Calendar) << false;
    QTest::newRow("date with a flag") << "[Start] = TRUE" << int(PimStore::Calendar) << false;
    QTest::newRow("task field on appointments") << "[DueDate] = <1" << int(PimStore::Calendar) << false;
    QTest::newRow("unknown field") << "[Subject] = <1" << int(PimStore::Tasks) << false;
    QTest::newRow("field in lower case") << "[start] = <1" << int(PimStore::Calendar) << false;
    QTest::newRow("open parenthesis") << "([Start] = <1" << int(PimStore::Calendar) << false;
    QTest::newRow("dangling AND") << "[Start] = <1 AND" << int(PimStore::Calendar) << false;
    QTest::newRow("text after") << "[Start] = <1 x" << int(PimStore::Calendar) << false;
    QTest::newRow("no operator") << "[Start] <1" << int(PimStore::Calendar) << false; // "<" is the operator
    QTest::newRow("less than") << "[Start] < <1" << int(PimStore::Calendar) << true;
    QTest::newRow("deep nesting") << QString(1000, QLatin1Char('(')) + "[Start] = <1" + QString(1000, QLatin1Char(')'))
                                  << int(PimStore::Calendar) << false;
}

void tst_PlatformPimStore::restrictionTexts()
{
    QFETCH(QString, text);
    QFETCH(int, folder);
    QFETCH(bool, parses);
    PimRestriction r;
    QCOMPARE(r.parse(text.toStdString(), folder), parses);
}

void tst_PlatformPimStore::restrictionValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<bool>>("matches"); // future single, past single, past recurring, past with a far end
    QTest::newRow("start after") << "[Start] >= <100.00" << QList<bool>{true, false, false, false};
    QTest::newRow("probe") << "[Start] >= <100.00 OR ([IsRecurring] = TRUE AND [End] > <100.00)"
                           << QList<bool>{true, false, false, true};
    QTest::newRow("AND before OR") << "[IsRecurring] = TRUE AND [End] > <100 OR [Start] > <100"
                                   << QList<bool>{true, false, false, true};
    QTest::newRow("parentheses") << "[IsRecurring] = TRUE AND ([End] > <100 OR [Start] > <100)"
                                 << QList<bool>{false, false, false, true};
    QTest::newRow("not recurring") << "[IsRecurring] <> TRUE" << QList<bool>{true, true, false, false};
}

void tst_PlatformPimStore::restrictionValues()
{
    QFETCH(QString, text);
    QFETCH(QList<bool>, matches);
    const struct
    {
        double start, end;
        bool recurring;
    } cases[] = {{150, 151, false}, {50, 51, false}, {50, 51, true}, {50, 200, true}};
    PimRestriction r;
    QVERIFY(r.parse(text.toStdString(), PimStore::Calendar));
    for (int i = 0; i < 4; ++i) {
        PimItem item;
        item.readable = item.hasStart = item.hasEnd = true;
        item.start = cases[i].start;
        item.end = cases[i].end;
        item.recurring = cases[i].recurring;
        QVERIFY2(r.matches(item) == matches.at(i), qPrintable(QString::number(i)));
    }
    PimItem unreadable;
    QVERIFY(!r.matches(unreadable));
}

void tst_PlatformPimStore::logonMakesTheFoldersOrFails()
{
    PimStore store;
    QVERIFY(!store.loggedOn());
    PimItems items;
    QVERIFY(!store.items(PimStore::Contacts, items));
    QVERIFY(store.logon(0));
    for (const char *f : {"contacts", "calendar", "tasks"})
        QVERIFY(QFileInfo(pim(QLatin1String(f))).isDir());
    QVERIFY(store.items(PimStore::Contacts, items));
    QCOMPARE(items.count(), 0);
    QVERIFY(!store.items(11, items));
    QVERIFY(store.logoff());
    QVERIFY(!store.logoff());

    // A file where the pim folder belongs.
    QVERIFY(QDir(pim(QString())).removeRecursively());
    QFile blocker(QString::fromStdString(PimStore::folderPath()));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PimStore other;
    QVERIFY(!other.logon(0));
    QVERIFY(!other.loggedOn());
}

void tst_PlatformPimStore::collectionsCountWhatCannotBeRead()
{
    QVERIFY(writeItem("tasks/1.ics", "BEGIN:VTODO\nSUMMARY:one\nEND:VTODO\n"));
    QVERIFY(writeItem("tasks/2.ics", "garbage"));
    QVERIFY(writeItem("tasks/3.ics", "BEGIN:VTODO\nSUMMARY:three\nEND:VTODO\n"));
    for (const char *ignored : {"tasks/04.ics", "tasks/x.ics", "tasks/5.ics.tmp", "tasks/6.vcf", "tasks/0.ics",
                                "tasks/99999999999.ics", "tasks/-7.ics"})
        QVERIFY(writeItem(QLatin1String(ignored), "BEGIN:VTODO\nSUMMARY:no\nEND:VTODO\n"));
    QVERIFY(QDir().mkpath(pim("tasks/8.ics")));
    PimStore store;
    QVERIFY(store.logon(0));
    PimItems items;
    QVERIFY(store.items(PimStore::Tasks, items));
    QCOMPARE(items.count(), 3);
    PimItem item;
    QVERIFY(items.item(1, item));
    QCOMPARE(item.oid, 1);
    QVERIFY(!items.item(2, item));
    QVERIFY(items.item(3, item));
    QCOMPARE(QString::fromStdString(item.subject), QStringLiteral("three"));
    QVERIFY(!items.item(0, item));
    QVERIFY(!items.item(4, item));
}

void tst_PlatformPimStore::contactsComeByNameIgnoringCase()
{
    QVERIFY(writeItem("contacts/5.vcf", contact("bert")));
    QVERIFY(writeItem("contacts/7.vcf", contact("Anna")));
    QVERIFY(writeItem("contacts/9.vcf", "BEGIN:VCARD\nFN:broken\n"));
    QVERIFY(writeItem("contacts/12.vcf", contact("Carl")));
    QVERIFY(writeItem("contacts/2.vcf", contact("anton")));
    PimStore store;
    QVERIFY(store.logon(0));
    PimItems items;
    QVERIFY(store.items(PimStore::Contacts, items));
    QCOMPARE(items.count(), 5);
    PimItem item;
    QVERIFY(!items.item(1, item)); // the unreadable one comes first
    QStringList names;
    for (int i = 2; i <= items.count(); ++i) {
        QVERIFY(items.item(i, item));
        names << QString::fromStdString(item.fileAs);
    }
    QCOMPARE(names, QStringList({"Anna", "anton", "bert", "Carl"}));
}

void tst_PlatformPimStore::itemFromOid()
{
    QVERIFY(writeItem("contacts/3.vcf",
                      contact("Anna").replace("END:VCARD", "PHOTO;ENCODING=b:aGVsbG8=\r\nEND:VCARD")));
    QVERIFY(writeItem("calendar/4.ics", eventText("Dentist", date(2026, 7, 1, 10))));
    QVERIFY(writeItem("tasks/5.ics", "not a task"));
    // The same oid in three folders: each folder has its own.
    QVERIFY(writeItem("calendar/3.ics", eventText("Lunch", date(2026, 7, 2, 12))));
    QVERIFY(writeItem("tasks/3.ics", "BEGIN:VTODO\nSUMMARY:Taxes\nEND:VTODO\n"));
    PimStore store;
    PimItem item;
    QVERIFY(!store.itemFromOid(PimStore::Contacts, 3, item)); // not logged on
    QVERIFY(store.logon(0));
    QVERIFY(store.itemFromOid(PimStore::Contacts, 3, item));
    QCOMPARE(item.folder, int(PimStore::Contacts));
    QCOMPARE(QString::fromStdString(item.fileAs), QStringLiteral("Anna"));
    QCOMPARE(QByteArray::fromStdString(item.picture), QByteArray("hello"));
    QVERIFY(store.itemFromOid(PimStore::Calendar, 3, item));
    QCOMPARE(QString::fromStdString(item.subject), QStringLiteral("Lunch"));
    QVERIFY(store.itemFromOid(PimStore::Tasks, 3, item));
    QCOMPARE(QString::fromStdString(item.subject), QStringLiteral("Taxes"));
    QVERIFY(store.itemFromOid(PimStore::Calendar, 4, item));
    QCOMPARE(item.folder, int(PimStore::Calendar));
    QCOMPARE(QString::fromStdString(item.subject), QStringLiteral("Dentist"));
    QVERIFY(!store.itemFromOid(PimStore::Contacts, 4, item));
    QVERIFY(!store.itemFromOid(PimStore::Tasks, 5, item));
    QVERIFY(!store.itemFromOid(PimStore::Tasks, 6, item));
    QVERIFY(!store.itemFromOid(PimStore::Contacts, 0, item));
    QVERIFY(!store.itemFromOid(PimStore::Contacts, -3, item));
    QVERIFY(!store.itemFromOid(11, 3, item));

    // A listing leaves the pictures out: only the contact asked for brings its own.
    PimItems contacts;
    QVERIFY(store.items(PimStore::Contacts, contacts));
    QCOMPARE(contacts.count(), 1);
    QVERIFY(contacts.item(1, item));
    QCOMPARE(QString::fromStdString(item.fileAs), QStringLiteral("Anna"));
    QVERIFY(item.picture.empty());
}

void tst_PlatformPimStore::itemFilesAreReadFromTheFileOpened()
{
    // A pipe and a link to one are never opened, and a contact padded past the size an
    // item may have (sparse, so it takes no room) is not read. A file that says it is
    // empty and reads on past its size is the regular-file reader's own test, which reads
    // it where it lies rather than through a link to it.
    QVERIFY(writeItem("contacts/1.vcf", contact("Anna")));
    QVERIFY(writeItem("contacts/2.vcf", contact("Bert")));
    QVERIFY(QFile::resize(pim("contacts/2.vcf"), 17 * 1024 * 1024));
    QCOMPARE(::mkfifo(QFile::encodeName(pim("contacts/3.vcf")).constData(), 0600), 0);
    FifoTrap pipe(deviceDir.filePath(QStringLiteral("pipe")));
    QVERIFY(pipe.isMade());
    QVERIFY(QFile::link(deviceDir.filePath(QStringLiteral("pipe")), pim("contacts/4.vcf")));
    QVERIFY(QFile::link(pim("contacts/1.vcf"), pim("contacts/5.vcf"))); // a link to an item is one
    PimStore store;
    QVERIFY(store.logon(0));
    PimItem item;
    for (const int oid : {2, 3, 4})
        QVERIFY2(!store.itemFromOid(PimStore::Contacts, oid, item), QByteArray::number(oid));
    QVERIFY(store.itemFromOid(PimStore::Contacts, 5, item));
    QCOMPARE(QString::fromStdString(item.fileAs), QStringLiteral("Anna"));
    PimItems items;
    QVERIFY(store.items(PimStore::Contacts, items));
    QCOMPARE(items.count(), 2);
    QVERIFY(!pipe.sprung());
}

void tst_PlatformPimStore::recurrencesAreListedOnRequestAndEndlessRulesStop()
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

void tst_PlatformPimStore::occurrencesShareTheAppointmentsText()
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

void tst_PlatformPimStore::rulesListWhatTheCalendarLibraryLists_data()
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
void tst_PlatformPimStore::rulesListWhatTheCalendarLibraryLists()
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

void tst_PlatformPimStore::longSeriesAreListedFromTheWindowAsked_data()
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
void tst_PlatformPimStore::longSeriesAreListedFromTheWindowAsked()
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
void tst_PlatformPimStore::rulesNoDateCanMatchEndAtOnce()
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
    QElapsedTimer timer;
    timer.start();
    for (int listing = 0; listing < 2; ++listing) {
        PimItems listed;
        QVERIFY(all.restrict("[Start] >= <" + QString::number(PimDate::now(), 'f', 5).toStdString(), listed));
        QCOMPARE(listed.count(), 0);
    }
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
}

// A rule remembered as listing nothing in one window still lists what a longer window
// holds.
void tst_PlatformPimStore::aRuleFoundEmptyStillListsALongerWindow()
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

void tst_PlatformPimStore::excludedDatesAreNotListed_data()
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
void tst_PlatformPimStore::excludedDatesAreNotListed()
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

void tst_PlatformPimStore::zonedTimesAtTheTurnsOfTheClocks_data()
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
void tst_PlatformPimStore::zonedTimesAtTheTurnsOfTheClocks()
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

void tst_PlatformPimStore::sortOrders()
{
    QVERIFY(writeItem("tasks/1.ics", "BEGIN:VTODO\nSUMMARY:a\nDTSTART:20260105\nDUE:20260110\nEND:VTODO\n"));
    QVERIFY(writeItem("tasks/2.ics", "BEGIN:VTODO\nSUMMARY:b\nDTSTART:20260101\nDUE:20260120\nEND:VTODO\n"));
    QVERIFY(writeItem("tasks/3.ics", "BEGIN:VTODO\nSUMMARY:c\nEND:VTODO\n"));
    QVERIFY(writeItem("tasks/4.ics", "BEGIN:VTODO\nSUMMARY:d\nDTSTART:20260103\nDUE:20260115\nEND:VTODO\n"));
    PimStore store;
    QVERIFY(store.logon(0));
    PimItems items;
    QVERIFY(store.items(PimStore::Tasks, items));
    const auto subjects = [&items] {
        QString s;
        for (int i = 1; i <= items.count(); ++i) {
            PimItem item;
            if (items.item(i, item))
                s += QString::fromStdString(item.subject);
        }
        return s;
    };
    QVERIFY(items.sort("StartDate", false));
    QCOMPARE(subjects(), QStringLiteral("bdac"));
    QVERIFY(items.sort("DueDate", true));
    QCOMPARE(subjects(), QStringLiteral("bdac"));
    QVERIFY(items.sort("DueDate", false));
    QCOMPARE(subjects(), QStringLiteral("adbc"));
    QVERIFY(!items.sort("Start", false)); // an appointment field
    QVERIFY(!items.sort("Subject", false));
}

void tst_PlatformPimStore::notificationsFollowTheFolderMode()
{
    struct Posted
    {
        UINT message;
        WPARAM oid;
        LPARAM folder;
    };
    std::vector<Posted> posted;
    QVERIFY(DeviceWindows::registerClass("PIM_TEST_WND", [&posted](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        posted.push_back({m, w, l});
        return 0;
    }));
    const HWND window = DeviceWindows::createWindow("PIM_TEST_WND", 0, 0, 0, 0, 0, 0);
    QVERIFY(window);
    std::vector<Journal::Entry> journal;
    std::mutex journalMutex;
    Journal::setHook([&](const Journal::Entry &e) {
        std::lock_guard<std::mutex> lock(journalMutex);
        if (e.kind == "pim.folderNotifications")
            journal.push_back(e);
    });

    QVERIFY(writeItem("contacts/1.vcf", contact("Anna")));
    QVERIFY(writeItem("calendar/2.ics", eventText("Dentist", date(2026, 7, 1, 10))));
    PimStore store;
    QVERIFY(store.logon(window));
    QVERIFY(!store.setFolderNotifications(11, 1));
    QVERIFY(store.setFolderNotifications(PimStore::Tasks, PimStore::PIMFOLDERNOTIFICATION_REMOTE));
    QVERIFY(store.setFolderNotifications(PimStore::Calendar, PimStore::PIMFOLDERNOTIFICATION_REMOTE));
    QCOMPARE(store.folderNotifications(PimStore::Tasks), DWORD(1));
    QCOMPARE(store.folderNotifications(PimStore::Contacts), DWORD(0));
    {
        std::lock_guard<std::mutex> lock(journalMutex);
        QCOMPARE(journal.size(), size_t(2));
        QCOMPARE(journal[0].fields, (Journal::Fields{{"folder", "13"}, {"mode", "1"}}));
    }

    const auto waitFor = [&](size_t n) {
        return QTest::qWaitFor([&] {
            MessageLoop::processPending();
            return posted.size() >= n;
        }, 20000);
    };
    // A contact changes while its folder is off: nothing comes of it, as the task added
    // after it shows by arriving alone.
    QVERIFY(writeItem("contacts/1.vcf", contact("Anna Berg")));
    QVERIFY(writeItem("tasks/30.ics", "BEGIN:VTODO\nSUMMARY:new\nEND:VTODO\n"));
    QVERIFY(waitFor(1));
    QCOMPARE(posted.size(), size_t(1));
    QCOMPARE(posted[0].message, UINT(PimStore::WM_PIM_ITEM_CREATED));
    QCOMPARE(posted[0].oid, WPARAM(30));
    QCOMPARE(posted[0].folder, LPARAM(PimStore::Tasks));

    QVERIFY(writeItem("tasks/30.ics", "BEGIN:VTODO\nSUMMARY:changed\nEND:VTODO\n"));
    QVERIFY(waitFor(2));
    QCOMPARE(posted[1].message, UINT(PimStore::WM_PIM_ITEM_CHANGED));
    QCOMPARE(posted[1].oid, WPARAM(30));

    QVERIFY(QFile::remove(pim("calendar/2.ics")));
    QVERIFY(waitFor(3));
    QCOMPARE(posted[2].message, UINT(PimStore::WM_PIM_ITEM_DELETED));
    QCOMPARE(posted[2].oid, WPARAM(2));
    QCOMPARE(posted[2].folder, LPARAM(PimStore::Calendar));

    // After logoff nothing more is posted.
    QVERIFY(store.logoff());
    QVERIFY(writeItem("tasks/31.ics", "BEGIN:VTODO\nSUMMARY:late\nEND:VTODO\n"));
    MessageLoop::processPending();
    QCOMPARE(posted.size(), size_t(3));
    DeviceWindows::destroyWindow(window);
    DeviceWindows::unregisterClass("PIM_TEST_WND");
}

QTEST_GUILESS_MAIN(tst_PlatformPimStore)
#include "tst_PlatformPimStore.moc"

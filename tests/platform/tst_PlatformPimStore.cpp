// The PIM store: date numbers, the vCard and iCalendar readers, restrictions, item
// collections with their order and sorting, and the notifier that posts changes of the item
// files to the logged-on window. Notifications are waited for; no test asserts how soon
// they come, and a test that expects nothing from one folder waits for a later change of
// another instead of for a time.

#include "DeviceWindows.h"
#include "FifoTrap.h"
#include "ICalendarReader.h"
#include "Journal.h"
#include "MessageLoop.h"
#include "PimItems.h"
#include "PimRestriction.h"
#include "PimStoreFixture.h"
#include "VCardReader.h"

#include <QFile>

#include <mutex>
#include <vector>

#include <sys/stat.h>

// The tests share no store: each makes its own PimStore, and most write their item files before
// logging it on, so the first listing already sees them.
class tst_PlatformPimStore : public QObject, public PimStoreFixture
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
    void sortOrders();
    void notificationsFollowTheFolderMode();
};

void tst_PlatformPimStore::initTestCase()
{
    // startTestCase() runs once before any test, and if it fails Qt Test runs none of the test
    // functions.
    QVERIFY(startTestCase());
}

void tst_PlatformPimStore::init()
{
    // Qt Test calls init before every test function and every data row, so each one gets its own
    // newDeviceFolder() call.
    newDeviceFolder();
}

void tst_PlatformPimStore::cleanup()
{
    // The hook set in notificationsFollowTheFolderMode captures that test's vector and mutex by
    // reference. Clearing it after every test keeps later journal entries from reaching a lambda
    // whose locals are gone.
    Journal::setHook(nullptr);
}

void tst_PlatformPimStore::dateNumbers_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("hour");
    QTest::addColumn<double>("number");
    // Day numbers count from 1899-12-30 as day 0, and the hour is a fraction of a day: noon on
    // 1899-12-31 is 1 + 12/24 = 1.5.
    QTest::newRow("the first day") << 1899 << 12 << 30 << 0 << 0.0;
    QTest::newRow("noon of the next") << 1899 << 12 << 31 << 12 << 1.5;
    // Counting on from day 0, 1 Jan 1900 is 2, 28 Feb is 60, and 1 Mar is 61 only because no 29
    // Feb 1900 is counted.
    QTest::newRow("1900, no leap day") << 1900 << 3 << 1 << 0 << 61.0;
    // 06:00 adds 6/24 = 0.25 to day 36526.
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
    // Both directions are checked: date() must give the number exactly, and toParts must give back
    // every part, so an error in the hour fraction fails one of the comparisons.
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
    // The two HOME numbers fill home and home2. Of the three WORK numbers only the first two are
    // kept, as business and business2, and TYPE=WORK,VOICE counts as work. The photo's value is
    // folded onto a second line that starts with a space, so it must be joined before decoding to
    // give the last field.
    QTest::newRow("all fields")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna Berg\r\nN:Berg;Anna;;;\r\n"
                      "TEL;TYPE=CELL:+49 170 1\r\nTEL;TYPE=HOME:030 1\r\nTEL;TYPE=HOME:030 2\r\n"
                      "TEL;TYPE=WORK,VOICE:040 1\r\nTEL;TYPE=WORK:040 2\r\nTEL;TYPE=WORK:040 3\r\n"
                      "PHOTO;ENCODING=b;TYPE=PNG:aGVs\r\n bG8=\r\nEND:VCARD\r\n")
        << true
        << QStringList{"Anna Berg", "Anna", "Berg", "+49 170 1", "030 1", "030 2", "040 1", "040 2", "hello"};
    // This row has lower-case BEGIN and field names, bare \n line ends, backslash escapes of comma
    // and semicolon, a group prefix, a bare HOME type and a quoted type value. In N the escaped
    // semicolon stays in the family name, so N:M\;x;J gives family M;x and given J.
    QTest::newRow("escapes, groups, folding, old style types")
        << QByteArray("begin:vcard\nfn:M\\, J\\;K\nn:M\\;x;J\nitem1.TEL;HOME:1\ntel;type=\"cell\":2\nEND:VCARD")
        << true << QStringList{"M, J;K", "J", "M;x", "2", "1", "", "", "", ""};
    // A card missing either its END:VCARD or its BEGIN:VCARD is rejected as a whole.
    QTest::newRow("no end") << QByteArray("BEGIN:VCARD\r\nFN:A\r\n") << false << QStringList();
    QTest::newRow("no begin") << QByteArray("FN:A\r\nEND:VCARD\r\n") << false << QStringList();
    // A photo that cannot be decoded leaves picture empty but does not fail the card.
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
    // After a failed read the item's fields are not checked at all.
    if (!parses)
        return;
    // The fields are gathered in the column's order, so one comparison shows every field that
    // differs.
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
    // The expected local times are the UTC ones plus two hours, so this row holds only where local
    // time on 1 July is UTC+2.
    QTest::newRow("UTC event becomes local (summer: +2 h)")
        << QByteArray("BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:Dentist\nDTSTART:20260701T080000Z\n"
                      "DTEND:20260701T090000Z\nEND:VEVENT\nEND:VCALENDAR\n")
        << int(PimStore::Calendar) << true << "Dentist" << date(2026, 7, 1, 10) << date(2026, 7, 1, 11) << false;
    // Without a VCALENDAR around it and without a Z, the time is read as local time. The end is
    // the start plus PT2H, 18:00 to 20:00, and the RRULE sets recurring.
    QTest::newRow("bare event, floating time, duration, rule")
        << QByteArray("BEGIN:VEVENT\nSUMMARY:Gym\nDTSTART:20260105T180000\nDURATION:PT2H\nRRULE:FREQ=WEEKLY\n"
                      "END:VEVENT\n")
        << int(PimStore::Calendar) << true << "Gym" << date(2026, 1, 5, 18) << date(2026, 1, 5, 20) << true;
    // An event must have a start to be read.
    QTest::newRow("event without start") << QByteArray("BEGIN:VEVENT\nSUMMARY:x\nEND:VEVENT\n")
                                         << int(PimStore::Calendar) << false << "" << 0.0 << 0.0 << false;
    // The folder decides which component is accepted, so a VTODO read for the calendar fails.
    QTest::newRow("task in a calendar file") << QByteArray("BEGIN:VTODO\nSUMMARY:x\nEND:VTODO\n")
                                             << int(PimStore::Calendar) << false << "" << 0.0 << 0.0 << false;
    // DUE with VALUE=DATE gives a whole day, the start is expected as its day alone without the
    // 09:30, and STATUS:COMPLETED sets complete.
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
    // The last two columns mean end and recurring for calendar rows, and due and complete for task
    // rows. A task row must also set hasDue.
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
    // Fields are written in brackets and date values as day numbers after a <. Which fields are
    // allowed depends on the folder passed to parse.
    QTest::newRow("appointments probe")
        << "[Start] >= <46000.25 OR ([IsRecurring] = TRUE AND [End] > <46000.25)" << int(PimStore::Calendar) << true;
    QTest::newRow("appointments list") << "[Start] >= <46000.25" << int(PimStore::Calendar) << true;
    QTest::newRow("overdue tasks") << "[DueDate] < <46000.00 AND [Complete] = FALSE" << int(PimStore::Tasks) << true;
    QTest::newRow("tasks not due") << "[DueDate] >= <46000.00 AND [Complete] = FALSE" << int(PimStore::Tasks) << true;
    QTest::newRow("tasks due today") << "[DueDate] = <46000.00 AND [Complete] = FALSE" << int(PimStore::Tasks) << true;
    QTest::newRow("a word where a comparison belongs")
        << "([Start] <> <1 or [Start] <= <2) and not_a_word" << int(PimStore::Calendar) << false;
    // AND and OR may be written in lower case, but a bare word where a comparison is due fails, as
    // in the row above.
    QTest::newRow("keywords in any case") << "([Start] <> <1 or [Start] <= <2) and [End] < <3"
                                          << int(PimStore::Calendar) << true;
    QTest::newRow("empty") << "" << int(PimStore::Calendar) << false;
    // Without its < a number is not a value.
    QTest::newRow("number without <") << "[Start] >= 46000" << int(PimStore::Calendar) << false;
    // Flags compare only with TRUE or FALSE, and dates only with < numbers, in either direction.
    QTest::newRow("flag with a number") << "[IsRecurring] = <1" << int(PimStore::Calendar) << false;
    QTest::newRow("date with a flag") << "[Start] = TRUE" << int(PimStore::Calendar) << false;
    // A task field is refused on appointments, and Subject is refused even on tasks.
    QTest::newRow("task field on appointments") << "[DueDate] = <1" << int(PimStore::Calendar) << false;
    QTest::newRow("unknown field") << "[Subject] = <1" << int(PimStore::Tasks) << false;
    // Field names must match case exactly, unlike the keywords.
    QTest::newRow("field in lower case") << "[start] = <1" << int(PimStore::Calendar) << false;
    // Unbalanced parentheses, a dangling operator and leftover text each fail the whole parse.
    QTest::newRow("open parenthesis") << "([Start] = <1" << int(PimStore::Calendar) << false;
    QTest::newRow("dangling AND") << "[Start] = <1 AND" << int(PimStore::Calendar) << false;
    QTest::newRow("text after") << "[Start] = <1 x" << int(PimStore::Calendar) << false;
    QTest::newRow("no operator") << "[Start] <1" << int(PimStore::Calendar) << false; // "<" is the operator
    QTest::newRow("less than") << "[Start] < <1" << int(PimStore::Calendar) << true;
    // A thousand nested parentheses are refused rather than parsed.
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
    // With the four cases at 252, only case 0 has a start (150) at or after 100.
    QTest::newRow("start after") << "[Start] >= <100.00" << QList<bool>{true, false, false, false};
    // Case 3 passes by its own clause: it is recurring and ends at 200, after 100.
    QTest::newRow("probe") << "[Start] >= <100.00 OR ([IsRecurring] = TRUE AND [End] > <100.00)"
                           << QList<bool>{true, false, false, true};
    // Without parentheses AND binds tighter, giving (recurring AND end > 100) OR start > 100. Case
    // 0 matches by its start, case 3 by its end.
    QTest::newRow("AND before OR") << "[IsRecurring] = TRUE AND [End] > <100 OR [Start] > <100"
                                   << QList<bool>{true, false, false, true};
    // With the OR grouped, case 0 fails on not being recurring, which leaves only case 3.
    QTest::newRow("parentheses") << "[IsRecurring] = TRUE AND ([End] > <100 OR [Start] > <100)"
                                 << QList<bool>{false, false, false, true};
    // <> TRUE picks the two single appointments and drops both recurring ones.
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
        // readable and the has flags are set so that the values take part in the comparison.
        item.readable = item.hasStart = item.hasEnd = true;
        item.start = cases[i].start;
        item.end = cases[i].end;
        item.recurring = cases[i].recurring;
        // The message names the case index, so a failure shows which of the four went wrong.
        QVERIFY2(r.matches(item) == matches.at(i), qPrintable(QString::number(i)));
    }
    // An item not marked readable matches none of the rows, not even <> TRUE.
    PimItem unreadable;
    QVERIFY(!r.matches(unreadable));
}

void tst_PlatformPimStore::logonMakesTheFoldersOrFails()
{
    PimStore store;
    // Before logon, no folder can be listed.
    QVERIFY(!store.loggedOn());
    PimItems items;
    QVERIFY(!store.items(PimStore::Contacts, items));
    // logon(0) makes the three folders that do not yet exist, and a window of 0 is accepted.
    QVERIFY(store.logon(0));
    for (const char *f : {"contacts", "calendar", "tasks"})
        QVERIFY(QFileInfo(pim(QLatin1String(f))).isDir());
    QVERIFY(store.items(PimStore::Contacts, items));
    QCOMPARE(items.count(), 0);
    // A folder number the store does not know is refused.
    QVERIFY(!store.items(11, items));
    QVERIFY(store.logoff());
    // Only the first logoff succeeds; the second finds the store already logged off.
    QVERIFY(!store.logoff());

    // A file where the pim folder belongs.
    QVERIFY(QDir(pim(QString())).removeRecursively());
    // A plain file stands where the pim folder belongs, so logon cannot make its folders. It must
    // fail and leave the store logged off.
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
    // The store must not take these names as items: an oid with a leading zero, a name that is no
    // number, a temporary suffix, a contact extension in the tasks folder, oid 0, an eleven-digit
    // oid and a negative one.
    for (const char *ignored : {"tasks/04.ics", "tasks/x.ics", "tasks/5.ics.tmp", "tasks/6.vcf", "tasks/0.ics",
                                "tasks/99999999999.ics", "tasks/-7.ics"})
        QVERIFY(writeItem(QLatin1String(ignored), "BEGIN:VTODO\nSUMMARY:no\nEND:VTODO\n"));
    // A folder named like an item is skipped as well.
    QVERIFY(QDir().mkpath(pim("tasks/8.ics")));
    PimStore store;
    QVERIFY(store.logon(0));
    PimItems items;
    QVERIFY(store.items(PimStore::Tasks, items));
    // The count is 3: the garbage in 2.ics is counted though it cannot be read, while every
    // ignored name and the folder are left out.
    QCOMPARE(items.count(), 3);
    PimItem item;
    QVERIFY(items.item(1, item));
    QCOMPARE(item.oid, 1);
    // item() fails on the unreadable entry, but that entry still takes its position. Positions run
    // from 1 to count(), so 0 and 4 fail.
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
    // The broken card 9.vcf is counted along with the four readable ones.
    QCOMPARE(items.count(), 5);
    PimItem item;
    QVERIFY(!items.item(1, item)); // the unreadable one comes first
    QStringList names;
    for (int i = 2; i <= items.count(); ++i) {
        QVERIFY(items.item(i, item));
        names << QString::fromStdString(item.fileAs);
    }
    // The list is ordered by fileAs with case ignored. Their oids, 7, 2, 5 and 12, show that the
    // order is not by oid.
    QCOMPARE(names, QStringList({"Anna", "anton", "bert", "Carl"}));
}

void tst_PlatformPimStore::itemFromOid()
{
    // A picture is put in before END:VCARD, so the test can show that itemFromOid brings it.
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
    // Logged on, oid 3 is looked up in each folder, and each gives back its own item.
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
    // Oid 4 exists only in the calendar, so a contact lookup of it fails.
    QVERIFY(!store.itemFromOid(PimStore::Contacts, 4, item));
    // A file that is present but unreadable, a missing oid, zero and negative oids, and an unknown
    // folder number all return false.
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
    // resize makes 2.vcf a 17 MiB sparse file, so oid 2 is refused as too large.
    QVERIFY(QFile::resize(pim("contacts/2.vcf"), 17 * 1024 * 1024));
    // Oid 3 is a pipe inside the contacts folder itself.
    QCOMPARE(::mkfifo(QFile::encodeName(pim("contacts/3.vcf")).constData(), 0600), 0);
    // The trap's pipe lies in the device folder, outside contacts, and oid 4 is a link to it.
    FifoTrap pipe(deviceDir.filePath(QStringLiteral("pipe")));
    QVERIFY(pipe.isMade());
    QVERIFY(QFile::link(deviceDir.filePath(QStringLiteral("pipe")), pim("contacts/4.vcf")));
    QVERIFY(QFile::link(pim("contacts/1.vcf"), pim("contacts/5.vcf"))); // a link to an item is one
    PimStore store;
    QVERIFY(store.logon(0));
    PimItem item;
    // The too-large file, the pipe and the link to a pipe: each lookup fails.
    for (const int oid : {2, 3, 4})
        QVERIFY2(!store.itemFromOid(PimStore::Contacts, oid, item), QByteArray::number(oid));
    QVERIFY(store.itemFromOid(PimStore::Contacts, 5, item));
    QCOMPARE(QString::fromStdString(item.fileAs), QStringLiteral("Anna"));
    PimItems items;
    QVERIFY(store.items(PimStore::Contacts, items));
    // Only 1.vcf and its link 5.vcf are listed. Unlike garbage content, which is counted, the
    // oversized file and both pipes are left out of the listing.
    QCOMPARE(items.count(), 2);
    // sprung() must still be false, because the pipe behind oid 4 was never to be opened.
    QVERIFY(!pipe.sprung());
}

void tst_PlatformPimStore::sortOrders()
{
    // For a, b, c and d the starts are the 5th, the 1st, none and the 3rd of January, and the dues
    // are the 10th, the 20th, none and the 15th.
    QVERIFY(writeItem("tasks/1.ics", "BEGIN:VTODO\nSUMMARY:a\nDTSTART:20260105\nDUE:20260110\nEND:VTODO\n"));
    QVERIFY(writeItem("tasks/2.ics", "BEGIN:VTODO\nSUMMARY:b\nDTSTART:20260101\nDUE:20260120\nEND:VTODO\n"));
    QVERIFY(writeItem("tasks/3.ics", "BEGIN:VTODO\nSUMMARY:c\nEND:VTODO\n"));
    QVERIFY(writeItem("tasks/4.ics", "BEGIN:VTODO\nSUMMARY:d\nDTSTART:20260103\nDUE:20260115\nEND:VTODO\n"));
    PimStore store;
    QVERIFY(store.logon(0));
    PimItems items;
    QVERIFY(store.items(PimStore::Tasks, items));
    // The subjects are read back in position order, skipping any item that cannot be read.
    const auto subjects = [&items] {
        QString s;
        for (int i = 1; i <= items.count(); ++i) {
            PimItem item;
            if (items.item(i, item))
                s += QString::fromStdString(item.subject);
        }
        return s;
    };
    // The second argument reverses the order. Ascending start gives b(1) d(3) a(5), and c, which
    // has no start, comes last.
    QVERIFY(items.sort("StartDate", false));
    QCOMPARE(subjects(), QStringLiteral("bdac"));
    // Descending due gives b(20) d(15) a(10) with c still last. Ascending due then gives a d b c,
    // so an item without the field stays last in both directions.
    QVERIFY(items.sort("DueDate", true));
    QCOMPARE(subjects(), QStringLiteral("bdac"));
    QVERIFY(items.sort("DueDate", false));
    QCOMPARE(subjects(), QStringLiteral("adbc"));
    // Only task fields sort a task list, and Subject is refused as well.
    QVERIFY(!items.sort("Start", false)); // an appointment field
    QVERIFY(!items.sort("Subject", false));
}

void tst_PlatformPimStore::notificationsFollowTheFolderMode()
{
    // One record for each message the window procedure receives.
    struct Posted
    {
        UINT message;
        WPARAM oid;
        LPARAM folder;
    };
    std::vector<Posted> posted;
    // The lambda is the window procedure. waitFor pumps MessageLoop::processPending() so that
    // posted messages get delivered to it.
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
        // Only folder-notification entries are kept, so the count at 468 equals the number of
        // setFolderNotifications calls that were accepted.
        if (e.kind == "pim.folderNotifications")
            journal.push_back(e);
    });

    QVERIFY(writeItem("contacts/1.vcf", contact("Anna")));
    QVERIFY(writeItem("calendar/2.ics", eventText("Dentist", date(2026, 7, 1, 10))));
    PimStore store;
    QVERIFY(store.logon(window));
    // An unknown folder is refused and, going by the count of two below, writes no journal entry.
    QVERIFY(!store.setFolderNotifications(11, 1));
    QVERIFY(store.setFolderNotifications(PimStore::Tasks, PimStore::PIMFOLDERNOTIFICATION_REMOTE));
    QVERIFY(store.setFolderNotifications(PimStore::Calendar, PimStore::PIMFOLDERNOTIFICATION_REMOTE));
    // Tasks now report mode 1, the value stored for PIMFOLDERNOTIFICATION_REMOTE. Contacts were
    // never set and stay at 0.
    QCOMPARE(store.folderNotifications(PimStore::Tasks), DWORD(1));
    QCOMPARE(store.folderNotifications(PimStore::Contacts), DWORD(0));
    {
        std::lock_guard<std::mutex> lock(journalMutex);
        QCOMPARE(journal.size(), size_t(2));
        // The first entry comes from the Tasks call and records its folder and mode as decimal
        // text.
        QCOMPARE(journal[0].fields, (Journal::Fields{{"folder", "13"}, {"mode", "1"}}));
    }

    // Pumps pending messages until at least n have been posted, for up to 20 seconds. It fails
    // only if they never come, not if they are slow.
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

    // Writing an oid that already exists posts CHANGED rather than CREATED.
    QVERIFY(writeItem("tasks/30.ics", "BEGIN:VTODO\nSUMMARY:changed\nEND:VTODO\n"));
    QVERIFY(waitFor(2));
    QCOMPARE(posted[1].message, UINT(PimStore::WM_PIM_ITEM_CHANGED));
    QCOMPARE(posted[1].oid, WPARAM(30));

    // Removing a file posts DELETED, with the oid from its name and the calendar as its folder.
    QVERIFY(QFile::remove(pim("calendar/2.ics")));
    QVERIFY(waitFor(3));
    QCOMPARE(posted[2].message, UINT(PimStore::WM_PIM_ITEM_DELETED));
    QCOMPARE(posted[2].oid, WPARAM(2));
    QCOMPARE(posted[2].folder, LPARAM(PimStore::Calendar));

    // After logoff nothing more is posted.
    QVERIFY(store.logoff());
    QVERIFY(writeItem("tasks/31.ics", "BEGIN:VTODO\nSUMMARY:late\nEND:VTODO\n"));
    // One pass of the loop after logoff; the count must still be three.
    MessageLoop::processPending();
    QCOMPARE(posted.size(), size_t(3));
    // The window and its class are taken down at the end, so the class name is free to be
    // registered again.
    DeviceWindows::destroyWindow(window);
    DeviceWindows::unregisterClass("PIM_TEST_WND");
}

QTEST_GUILESS_MAIN(tst_PlatformPimStore)
#include "tst_PlatformPimStore.moc"

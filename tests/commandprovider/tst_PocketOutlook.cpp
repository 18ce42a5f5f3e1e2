// The Pocket Outlook commands of KSCmd over the device's PIM store, whose item files the
// tests write: task and appointment listings, contact strings, change subscriptions and
// their events, and the contact picker reached through selectContact. Contact pictures
// are tst_ContactImage's. The restriction texts, the file readers and the notifier
// themselves are covered by tst_PlatformPimStore. Events from the notifier are waited
// for; no test asserts how soon they come.

#include "ContactSelector.h"
#include "DateTimePicture.h"
#include "FLContactItem.h"
#include "InputPanel.h"
#include "Journal.h"
#include "KSLineEdit.h"
#include "PocketOutlook.h"
#include "PocketOutlookFixture.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The provider's Pocket Outlook commands and their lock, reached through pointers to the
// members named via classes that make them reachable.
struct CommandProviderAccess : KSCommandProvider
{
    using KSCommandProvider::pocketOutlook;
};

struct PocketOutlookAccess : PocketOutlook
{
    using PocketOutlook::lock;
};

// Forms member pointers through the Access structs, whose using-declarations make the provider's
// pocketOutlook pointer and its lock nameable, and applies them to the provider. No Access object
// is ever made. The provider must have been started, since its pocketOutlook pointer is
// dereferenced.
QMutex &lockOf(KSCommandProvider *provider)
{
    PocketOutlook &commands = *(provider->*(&CommandProviderAccess::pocketOutlook));
    return commands.*(&PocketOutlookAccess::lock);
}

} // namespace

// The fixture base supplies f, writeItem, call, boxes, answer, today and shown. Item files are
// written before f.start() unless a test checks items added later.
class tst_PocketOutlook : public QObject, public PocketOutlookFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void getTasks_data();
    void getTasks();
    void getTasksDatePicture();
    void datePictures_data();
    void datePictures();
    void getAppointments_data();
    void getAppointments();
    void longPicturesLeaveOnlyTheirPartEmpty_data();
    void longPicturesLeaveOnlyTheirPartEmpty();
    void contactInfo_data();
    void contactInfo();
    void withoutTheStoreEveryCommandSaysSo_data();
    void withoutTheStoreEveryCommandSaysSo();
    void badArguments_data();
    void badArguments();
    void subscriptionsCountPerFolder();
    void changesRaiseTheFolderEvents();
    void aNotificationOfAnotherFolderRaisesNoFolderEvent();
    void selectContactPicksWithTheSecondTap();
    void selectContactCancelledGivesZero();
    void searchFieldShowsAndHidesTheInputPanel();
    void readersDoNotWaitForThePocketOutlookLock();
    void aTimerScriptCanUsePocketOutlookWhileThePickerIsOpen();
    void aContactDroppedIntoTheFolderShowsInThePicker();

private:
    // Collects the text of each item in list order. The precondition is that every item is an
    // FLContactItem.
    static QStringList rows(FlickList *list);
};

void tst_PocketOutlook::initTestCase()
{
    QVERIFY(startTestCase());
}

void tst_PocketOutlook::init()
{
    QVERIFY(startTest());
}

void tst_PocketOutlook::cleanup()
{
    endTest();
}

QStringList tst_PocketOutlook::rows(FlickList *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << qobject_cast<FLContactItem *>(list->item(i))->text;
    return out;
}

void tst_PocketOutlook::getTasks_data()
{
    QTest::addColumn<QString>("args");
    QTest::addColumn<QStringList>("subjects");
    // The optional arguments after the callback are a filter word, a maximum, a date picture and a
    // sort flag. With none of them, the ten open tasks due today are listed by start, so t0 comes
    // first.
    QTest::newRow("defaults: open tasks due today")
        << "" << QStringList{"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9"};
    // The listing gives one entry fewer than the maximum: 5 gives four tasks and 1 gives none.
    QTest::newRow("maximum 5 gives 4") << ", 'x', 5" << QStringList{"t0", "t1", "t2", "t3"};
    QTest::newRow("maximum 1 gives none") << ", 'x', 1" << QStringList();
    QTest::newRow("overdue, by start") << ", 'Overdued'" << QStringList{"late2", "late1"};
    // NotDued with the sort flag false lists by due date from latest to earliest. The maximum of 4
    // gives three tasks.
    QTest::newRow("not due, by due date descending")
        << ", 'NotDued', 4, 'MM/dd/yyyy', false" << QStringList{"soon5", "soon2", "t9"}; // equal dues: by oid
    // The lower-case word matches no filter, so the default listing is cut to two tasks by the
    // maximum of 3.
    QTest::newRow("the filter words are exact") << ", 'overdued', 3" << QStringList{"t0", "t1"};
    // With five arguments the sort flag is absent, so overdue tasks are listed by start: late2
    // started nine days ago and late1 five days ago.
    QTest::newRow("sort flag counts only with six arguments") << ", 'Overdued', 100, 'MM/dd/yyyy'"
                                                             << QStringList{"late2", "late1"};
    // Each argument of the wrong kind falls back to its default instead of failing the call.
    QTest::newRow("wrong kinds take the defaults") << ", 7, 'many', 3, 'no'"
                                                   << QStringList{"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                                                  "t8", "t9"};
}

void tst_PocketOutlook::getTasks()
{
    QFETCH(QString, args);
    QFETCH(QStringList, subjects);
    // Ten open tasks due today, started on different days; two overdue ones and one done;
    // two due later.
    for (int i = 0; i < 10; ++i)
        QVERIFY(writeItem(QStringLiteral("tasks/%1.ics").arg(20 - i),
                          task("t" + QByteArray::number(i), today, today - 20 + i)));
    QVERIFY(writeItem("tasks/31.ics", task("late1", today - 1, today - 5)));
    QVERIFY(writeItem("tasks/32.ics", task("late2", today - 3, today - 9)));
    // The completed task appears in no expected list, so finished tasks are never listed.
    QVERIFY(writeItem("tasks/33.ics", task("done", today - 2, today - 9, true)));
    QVERIFY(writeItem("tasks/34.ics", task("soon2", today + 2, today)));
    QVERIFY(writeItem("tasks/35.ics", task("soon5", today + 5)));
    // The items are written before the provider starts, so its store sees them at logon.
    QVERIFY(f.start());
    // call() returns the callback's arguments as JSON, which is why the result is parsed as an
    // array of arguments.
    const QString got = call(QStringLiteral("KSCmd.getTasks(o, cb") + args + QStringLiteral(")"));
    // The callback ran with one array, also where it is empty.
    const QJsonArray answer = QJsonDocument::fromJson(got.toUtf8()).array();
    QCOMPARE(answer.size(), 1);
    QVERIFY(answer.at(0).isArray());
    const QJsonArray entries = answer.at(0).toArray();
    QStringList names;
    for (const QJsonValue &e : entries)
        names << e.toObject().value(QStringLiteral("subject")).toString();
    QCOMPARE(names, subjects);
    // No row, including the empty listings, shows a message box.
    QVERIFY(boxes().isEmpty());
}

void tst_PocketOutlook::getTasksDatePicture()
{
    QVERIFY(writeItem("tasks/1.ics", task("dated", today - 3, today - 9)));
    QVERIFY(writeItem("tasks/2.ics", task("no start", today - 2)));
    QVERIFY(f.start());
    // Both tasks are overdue, with due dates 3 and 2 days ago. The date picture applies to
    // startDate and dueDate alike.
    const QString got = call("KSCmd.getTasks(o, cb, 'Overdued', 100, 'yyyy-MM-dd')");
    const QJsonArray entries = QJsonDocument::fromJson(got.toUtf8()).array().at(0).toArray();
    QCOMPARE(entries.size(), 2);
    // Sorted by start: the task without a start comes last.
    QCOMPARE(entries.at(0).toObject().value(QStringLiteral("startDate")).toString(), shown(today - 9, "yyyy-MM-dd"));
    QCOMPARE(entries.at(0).toObject().value(QStringLiteral("dueDate")).toString(), shown(today - 3, "yyyy-MM-dd"));
    QCOMPARE(entries.at(1).toObject().value(QStringLiteral("subject")).toString(), QStringLiteral("no start"));
    // A task without a start gives an empty string, not a missing field.
    QCOMPARE(entries.at(1).toObject().value(QStringLiteral("startDate")).toString(), QString());
    QCOMPARE(entries.at(1).toObject().value(QStringLiteral("dueDate")).toString(), shown(today - 2, "yyyy-MM-dd"));
}

void tst_PocketOutlook::datePictures_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    // Every row but the midnight one formats this afternoon time on the same fixed date.
    const QTime afternoon(15, 7, 9);
    QTest::newRow("the default date") << "MM/dd/yyyy" << afternoon << "03/05/2026";
    QTest::newRow("short numbers") << "M/d/yy y" << afternoon << "3/5/26 6";
    QTest::newRow("names") << "ddd dddd, MMM MMMM" << afternoon << "Thu Thursday, Mar March";
    QTest::newRow("the default time") << "HH:mm" << afternoon << "15:07";
    // "tt" gives the two-letter AM/PM marker and "t" its first letter.
    QTest::newRow("twelve hours with the marker") << "hh:mm tt" << afternoon << "03:07 PM";
    QTest::newRow("short forms") << "h:m:s t" << afternoon << "3:7:9 P";
    // Hour 0 is 12 in the 12-hour form, while H keeps it as 0.
    QTest::newRow("midnight is twelve") << "h tt, H" << QTime(0, 30) << "12 AM, 0";
    QTest::newRow("quoted text stands") << "'day' d 'yyyy hh' yyyy" << afternoon << "day 5 yyyy hh 2026";
    // A doubled quote stands for one quote, both inside and outside a quoted run.
    QTest::newRow("doubled quotes") << "'o''clock' h, ''" << afternoon << "o'clock 3, '";
    QTest::newRow("an open quote runs to the end") << "HH 'h" << afternoon << "15 h";
    // Letters that are no field in the phone's pictures are copied as they stand, where Qt would
    // read "ap" and "zzz" as fields.
    QTest::newRow("other letters stand for themselves") << "HH:mm ap zzz UTC" << afternoon << "15:07 ap zzz UTC";
}

// The pictures the listings take are the phone's, not Qt's.
void tst_PocketOutlook::datePictures()
{
    QFETCH(QString, picture);
    QFETCH(QTime, time);
    QFETCH(QString, text);
    QCOMPARE(DateTimePicture::format(QDateTime(QDate(2026, 3, 5), time), picture), text);
}

void tst_PocketOutlook::getAppointments_data()
{
    QTest::addColumn<bool>("weekly");
    QTest::addColumn<QString>("args");
    QTest::addColumn<QStringList>("expected"); // subject@date picture result
    // The number after "@" is a day offset from today, turned into a date by getAppointments
    // below. Only future appointments are listed, in start order.
    QTest::newRow("three single, defaults") << false << "" << QStringList{"a@1 09:00", "b@2 09:00", "c@3 09:00"};
    QTest::newRow("three single, maximum 2") << false << ", 2" << QStringList{"a@1 09:00", "b@2 09:00"};
    // The weekly appointment adds occurrences on days 8 and 15 between the single ones. The
    // maximum of 6 ends the list there.
    QTest::newRow("a weekly one runs to the maximum")
        << true << ", 6, 'yyyy', 'HH:mm'"
        << QStringList{"a@1 09:00", "w@1 10:00", "b@2 09:00", "c@3 09:00", "w@8 10:00", "w@15 10:00"};
    QTest::newRow("the phone's time picture")
        << false << ", 10, 'yyyy', 'hh:mm tt'" << QStringList{"a@1 09:00 AM", "b@2 09:00 AM", "c@3 09:00 AM"};
}

void tst_PocketOutlook::getAppointments()
{
    QFETCH(bool, weekly);
    QFETCH(QString, args);
    QFETCH(QStringList, expected);
    // The file numbers are not in start order, and the appointment two days ago appears in no
    // expected list.
    QVERIFY(writeItem("calendar/1.ics", appointment("a", today + 1 + 9.0 / 24)));
    QVERIFY(writeItem("calendar/2.ics", appointment("c", today + 3 + 9.0 / 24)));
    QVERIFY(writeItem("calendar/3.ics", appointment("b", today + 2 + 9.0 / 24)));
    QVERIFY(writeItem("calendar/4.ics", appointment("past", today - 2 + 9.0 / 24)));
    if (weekly)
        QVERIFY(writeItem("calendar/5.ics", appointment("w", today + 1 + 10.0 / 24, "FREQ=WEEKLY")));
    QVERIFY(f.start());
    const QString got = call(QStringLiteral("KSCmd.getAppointments(o, cb") + args + QStringLiteral(")"));
    const QJsonArray entries = QJsonDocument::fromJson(got.toUtf8()).array().at(0).toArray();
    // A 'yyyy' date argument switches the expected date picture; otherwise the default one is
    // used.
    const QString datePicture = args.contains(QLatin1String("yyyy'")) ? QStringLiteral("yyyy") : QStringLiteral("MM/dd/yyyy");
    QStringList want;
    for (const QString &e : expected) {
        const QString subject = e.section(QLatin1Char('@'), 0, 0);
        const QString when = e.section(QLatin1Char('@'), 1);
        const int day = when.section(QLatin1Char(' '), 0, 0).toInt();
        // For example, "b@2 09:00" under the default picture becomes "b@" plus the date two days
        // ahead in MM/dd/yyyy, then " 09:00".
        want << subject + QLatin1Char('@') + shown(today + day, datePicture) + QLatin1Char(' ') + when.section(QLatin1Char(' '), 1);
    }
    QStringList have;
    for (const QJsonValue &e : entries)
        have << e.toObject().value(QStringLiteral("subject")).toString() + QLatin1Char('@')
                + e.toObject().value(QStringLiteral("startDate")).toString();
    QCOMPARE(have, want);
}

void tst_PocketOutlook::longPicturesLeaveOnlyTheirPartEmpty_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("expected"); // "DATE" stands for the date in "MM/dd/yyyy"
    // Each part is formatted into at most 100 characters: a longer one is left empty.
    const QString long100 = QLatin1Char('\'') + QString(100, QLatin1Char('x')) + QLatin1Char('\'');
    const QString long99 = QLatin1Char('\'') + QString(99, QLatin1Char('x')) + QLatin1Char('\'');
    // The separating space stays when one part is empty, and also when both are.
    QTest::newRow("a long date") << long100 << "HH:mm" << " 09:00";
    QTest::newRow("a long time") << "MM/dd/yyyy" << long100 << "DATE ";
    QTest::newRow("both long") << long100 << long100 << " ";
    QTest::newRow("99 characters fit") << long99 << "HH:mm" << QString(99, QLatin1Char('x')) + " 09:00";
}

void tst_PocketOutlook::longPicturesLeaveOnlyTheirPartEmpty()
{
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(QString, expected);
    QVERIFY(writeItem("calendar/1.ics", appointment("a", today + 1 + 9.0 / 24)));
    QVERIFY(f.start());
    // The pictures are passed through script variables, so their quotes need no escaping inside
    // the script text.
    f.app->SetVariable(QStringLiteral("datePicture"), QScriptValue(date));
    f.app->SetVariable(QStringLiteral("timePicture"), QScriptValue(time));
    const QString got = call("KSCmd.getAppointments(o, cb, 10, datePicture, timePicture)");
    const QJsonArray entries = QJsonDocument::fromJson(got.toUtf8()).array().at(0).toArray();
    QCOMPARE(entries.size(), 1);
    expected.replace(QLatin1String("DATE"), shown(today + 1, "MM/dd/yyyy"));
    QCOMPARE(entries.at(0).toObject().value(QStringLiteral("startDate")).toString(), expected);
}

void tst_PocketOutlook::contactInfo_data()
{
    QTest::addColumn<QString>("oid");
    QTest::addColumn<QString>("expected");
    // The five strings are the given name, the family name, then the first non-empty cell, home
    // and work numbers. Contact 7's second home number is ignored.
    QTest::newRow("all five") << "7" << R"([["Anna","Berg","0170 1","030 1","040 1"]])";
    QTest::newRow("second home and business numbers")
        << "8" << R"([["Bo","Nord","","030 2","040 2"]])";
    // An unknown oid, a task's oid and a cut-off card each give the callback one empty string.
    QTest::newRow("unknown oid") << "99" << R"([""])";
    QTest::newRow("a task's oid") << "9" << R"([""])";
    QTest::newRow("unreadable contact") << "10" << R"([""])";
    // Oid 11 exists in all three folders, and only the contact file is read.
    QTest::newRow("an appointment and a task of the same oid") << "11" << R"([["Cy","Ost","0170 3","",""]])";
}

void tst_PocketOutlook::contactInfo()
{
    QFETCH(QString, oid);
    QFETCH(QString, expected);
    QVERIFY(writeItem("contacts/7.vcf", vcard("Anna Berg", "N:Berg;Anna;;;\r\nTEL;TYPE=CELL:0170 1\r\nTEL;TYPE=HOME:030 1\r\n"
                                                           "TEL;TYPE=HOME:030 9\r\nTEL;TYPE=WORK:040 1\r\n")));
    QVERIFY(writeItem("contacts/8.vcf", vcard("Bo Nord", "N:Nord;Bo;;;\r\nTEL;TYPE=HOME:\r\nTEL;TYPE=HOME:030 2\r\n"
                                                         "TEL;TYPE=WORK:\r\nTEL;TYPE=WORK:040 2\r\n")));
    QVERIFY(writeItem("tasks/9.ics", task("t", today)));
    QVERIFY(writeItem("contacts/10.vcf", "BEGIN:VCARD\r\nFN:cut"));
    QVERIFY(writeItem("contacts/11.vcf", vcard("Cy Ost", "N:Ost;Cy;;;\r\nTEL;TYPE=CELL:0170 3\r\n")));
    QVERIFY(writeItem("calendar/11.ics", appointment("a", today + 1)));
    QVERIFY(writeItem("tasks/11.ics", task("t", today)));
    QVERIFY(f.start());
    QString got = call(QStringLiteral("KSCmd.contactInfo(") + oid + QStringLiteral(", o, cb)"));
    // Five strings are five arguments of the callback.
    if (got.startsWith(QLatin1String("[\"")) && got.count(QLatin1Char(',')) == 4)
        got = QLatin1Char('[') + got + QLatin1Char(']');
    QCOMPARE(got, expected);
}

void tst_PocketOutlook::withoutTheStoreEveryCommandSaysSo_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("command");
    QTest::newRow("contactInfo") << "KSCmd.contactInfo(1, o, cb)" << "contactInfo";
    // Even with no arguments at all, the failed logon is reported instead of the argument error.
    QTest::newRow("contactInfo, bad arguments too") << "KSCmd.contactInfo()" << "contactInfo";
    QTest::newRow("selectContact") << "KSCmd.selectContact(o, cb)" << "selectContact";
    QTest::newRow("getTasks") << "KSCmd.getTasks(o, cb)" << "getTasks";
    QTest::newRow("getAppointments") << "KSCmd.getAppointments(o, cb)" << "getAppointments";
    QTest::newRow("poomEventSuscribe") << "KSCmd.poomEventSuscribe(probe, cb, 'Tasks')" << "poomEventSuscribe";
    QTest::newRow("poomEventUnSuscribe") << "KSCmd.poomEventUnSuscribe(probe, 'Tasks')" << "poomEventUnSuscribe";
    QTest::newRow("contactImage") << "KSCmd.contactImage(1, 4, 4, 'x.png', o, cb)" << "contactImage";
}

void tst_PocketOutlook::withoutTheStoreEveryCommandSaysSo()
{
    QFETCH(QString, script);
    QFETCH(QString, command);
    // A file where the store's folder belongs: the logon fails.
    QFile blocker(QString::fromStdString(PimStore::folderPath()));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(f.start());
    // "none" means the callback never ran. Each entry of boxes() is "title|text".
    QCOMPARE(call(script), QStringLiteral("none"));
    QCOMPARE(boxes(), QStringList{"Error|" + command + ": Could not access Pocket Outlook."});
}

void tst_PocketOutlook::badArguments_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("command");
    // The oid must be a number, so a numeric string is rejected.
    QTest::newRow("contactInfo without a number") << "KSCmd.contactInfo('1', o, cb)" << "contactInfo";
    QTest::newRow("selectContact with three") << "KSCmd.selectContact(o, cb, 1)" << "selectContact";
    QTest::newRow("getTasks with seven") << "KSCmd.getTasks(o, cb, 'x', 1, 'x', true, 1)" << "getTasks";
    QTest::newRow("getAppointments without callback") << "KSCmd.getAppointments(o, 1)" << "getAppointments";
    // The probe object is accepted as a subscriber in other tests, but a plain script object is
    // rejected.
    QTest::newRow("poomEventSuscribe with a plain object") << "KSCmd.poomEventSuscribe(o, cb, 'Tasks')"
                                                           << "poomEventSuscribe";
    QTest::newRow("poomEventUnSuscribe without folder") << "KSCmd.poomEventUnSuscribe(probe)"
                                                        << "poomEventUnSuscribe";
    QTest::newRow("contactImage with seven") << "KSCmd.contactImage(1, 4, 4, 'x.png', o, cb, true)"
                                             << "contactImage";
    QTest::newRow("contactImage with a number target") << "KSCmd.contactImage(1, 4, 4, 5, o, cb)"
                                                       << "contactImage";
}

void tst_PocketOutlook::badArguments()
{
    QFETCH(QString, script);
    QFETCH(QString, command);
    QVERIFY(f.start());
    QCOMPARE(call(script), QStringLiteral("none"));
    QCOMPARE(boxes(), QStringList{"Error|" + command + ": Invalid function arguments."});
}

void tst_PocketOutlook::subscriptionsCountPerFolder()
{
    QStringList modes;
    std::mutex modesMutex;
    // The hook collects the first two fields of each folder-notification journal entry as "a=b".
    // The mutex guards the list, since the entries may be written on another thread.
    Journal::setHook([&](const Journal::Entry &e) {
        if (e.kind != "pim.folderNotifications")
            return;
        std::lock_guard<std::mutex> lock(modesMutex);
        modes << QString::fromStdString(e.fields.at(0).second + "=" + e.fields.at(1).second);
    });
    QVERIFY(f.start());
    const auto recorded = [&] {
        std::lock_guard<std::mutex> lock(modesMutex);
        return modes;
    };
    // A second subscription to the same folder adds no entry; only the first one switches
    // notifications on.
    call("KSCmd.poomEventSuscribe(probe, cb, 'Contacts'); KSCmd.poomEventSuscribe(probe, cb, 'Contacts')");
    QCOMPARE(recorded(), QStringList{"10=1"});
    // A subscription and an unsubscription in one call leave the journal unchanged.
    call("KSCmd.poomEventSuscribe(probe, cb, 'contacts'); KSCmd.poomEventUnSuscribe(probe, 'contacts')");
    QCOMPARE(recorded(), QStringList{"10=1"});
    call("KSCmd.poomEventUnSuscribe(probe, 'Contacts')");
    QCOMPARE(recorded(), QStringList{"10=1"});
    // The unsubscription that brings the count to zero is the one that logs the switch-off.
    call("KSCmd.poomEventUnSuscribe(probe, 'Contacts')");
    QCOMPARE(recorded(), (QStringList{"10=1", "10=0"}));
    // A third leaves the count at 0: the next subscription switches it on again.
    call("KSCmd.poomEventUnSuscribe(probe, 'Contacts'); KSCmd.poomEventSuscribe(probe, cb, 'Contacts')");
    QCOMPARE(recorded(), (QStringList{"10=1", "10=0", "10=1"}));
    QVERIFY(boxes().isEmpty());
}

void tst_PocketOutlook::changesRaiseTheFolderEvents()
{
    QVERIFY(writeItem("contacts/5.vcf", vcard("Anna")));
    QVERIFY(writeItem("calendar/6.ics", appointment("a", today + 1)));
    QVERIFY(f.start());
    // Event handlers belong to widget objects.
    QVERIFY(ManagerFixture::write(f.path("listener.xml"), "<Root/>"));
    // The listener is a widget object loaded from the file. handler(name) returns a callback that
    // records "name:kind:oid" and marks a call whose this is not the listener.
    f.run("var events = []; var listener = loadObject('listener.xml', null, 'listener');"
          "function handler(name) { return function(kind, oid) {"
          "  events.push(name + ':' + kind + ':' + oid + (this === listener ? '' : ' (this?)')); }; }");
    call("KSCmd.poomEventSuscribe(listener, handler('tasks'), 'Tasks');"
         "KSCmd.poomEventSuscribe(listener, handler('contacts'), 'Contacts');"
         "KSCmd.poomEventSuscribe(listener, handler('appointments'), 'Appointments')");
    const auto events = [this] { return f.run("events.join(',')").toString(); };
    QVERIFY(writeItem("tasks/30.ics", task("new", today)));
    // A new file raises kind 0, a rewritten one kind 1 and a removed one kind 2. Each event
    // carries the item's oid taken from the file name.
    QTRY_COMPARE_WITH_TIMEOUT(events(), QStringLiteral("tasks:0:30"), 20000);
    QVERIFY(writeItem("contacts/5.vcf", vcard("Anna Berg")));
    QTRY_COMPARE_WITH_TIMEOUT(events(), QStringLiteral("tasks:0:30,contacts:1:5"), 20000);
    QVERIFY(QFile::remove(QString::fromStdString(PimStore::folderPath(PimStore::Calendar)) + "/6.ics"));
    QTRY_COMPARE_WITH_TIMEOUT(events(), QStringLiteral("tasks:0:30,contacts:1:5,appointments:2:6"), 20000);

    // Unsubscribed, the folder is quiet again: a task change after a contact change
    // arrives alone.
    call("KSCmd.poomEventUnSuscribe(listener, 'Tasks')");
    // Each step waits for its event, and a task event would have been recorded before the
    // contact's, so the single new entry proves the task folder is silent.
    QVERIFY(writeItem("tasks/30.ics", task("changed", today)));
    QVERIFY(writeItem("contacts/5.vcf", vcard("Anna B.")));
    QTRY_COMPARE_WITH_TIMEOUT(events(), QStringLiteral("tasks:0:30,contacts:1:5,appointments:2:6,contacts:1:5"),
                              20000);
}

void tst_PocketOutlook::aNotificationOfAnotherFolderRaisesNoFolderEvent()
{
    QVERIFY(f.start());
    QVERIFY(ManagerFixture::write(f.path("listener.xml"), "<Root/>"));
    f.run("var events = []; var listener = loadObject('listener.xml', null, 'listener');"
          "function handler(name) { return function(kind, oid) { events.push(name + ':' + kind + ':' + oid); }; }");
    call("KSCmd.poomEventSuscribe(listener, handler('tasks'), 'Tasks');"
         "KSCmd.poomEventSuscribe(listener, handler('contacts'), 'Contacts');"
         "KSCmd.poomEventSuscribe(listener, handler('appointments'), 'Appointments')");
    // The provider's hidden message window, to which the store's notifications are sent.
    const HWND window = DeviceWindows::findWindow("KSCMDPROV_MSGWND");
    QVERIFY(window);
    // Folder 11 is none of the three; the contacts' notification after it is raised alone.
    DeviceWindows::sendMessage(window, PimStore::WM_PIM_ITEM_CHANGED, 7, 11);
    DeviceWindows::sendMessage(window, PimStore::WM_PIM_ITEM_CREATED, 8, PimStore::Contacts);
    QTRY_COMPARE_WITH_TIMEOUT(f.run("events.join(',')").toString(), QStringLiteral("contacts:0:8"), 20000);
    // After settling, the list is checked again, so no event for folder 11 arrives late.
    f.settle();
    QCOMPARE(f.run("events.join(',')").toString(), QStringLiteral("contacts:0:8"));
}

void tst_PocketOutlook::selectContactPicksWithTheSecondTap()
{
    QVERIFY(writeItem("contacts/3.vcf", vcard("Carl")));
    QVERIFY(writeItem("contacts/4.vcf", vcard("anna")));
    QVERIFY(writeItem("contacts/5.vcf", vcard("Bert")));
    QVERIFY(f.start());
    QStringList listed;
    QString afterOneTap;
    // The callback runs once the picker is shown. A first tap on a row keeps the picker open and a
    // second tap picks it.
    answer.whenShown<ContactSelector>([&](ContactSelector *s) {
        FlickList *list = s->findChild<FlickList *>();
        listed = rows(list);
        tapRow(list, 1);
        afterOneTap = s->isVisible() ? QStringLiteral("open") : QStringLiteral("closed");
        tapRow(list, 1);
    });
    // The rows are sorted by name regardless of case, so row 1 is Bert, whose file is 5.vcf, and
    // the callback gets 5.
    QCOMPARE(call("KSCmd.selectContact(o, cb)"), QStringLiteral("[5]"));
    QCOMPARE(listed, (QStringList{"anna", "Bert", "Carl"}));
    QCOMPARE(afterOneTap, QStringLiteral("open"));
}

void tst_PocketOutlook::selectContactCancelledGivesZero()
{
    QVERIFY(writeItem("contacts/3.vcf", vcard("Carl")));
    QVERIFY(f.start());
    // Each picker was shown with its contact before it was cancelled or hidden.
    QStringList shown;
    QString title;
    answer.whenShown<ContactSelector>([&](ContactSelector *s) {
        title = s->windowTitle();
        shown << rows(s->findChild<FlickList *>());
        // Both the exit action and a plain hide give the callback 0.
        s->findChild<QAction *>(QStringLiteral("actionExit"))->trigger();
    });
    QCOMPARE(call("KSCmd.selectContact(o, cb)"), QStringLiteral("[0]"));
    answer.whenShown<ContactSelector>([&](ContactSelector *s) {
        shown << rows(s->findChild<FlickList *>());
        s->hide();
    });
    QCOMPARE(call("KSCmd.selectContact(o, cb)"), QStringLiteral("[0]"));
    QCOMPARE(title, QStringLiteral("Select Contact"));
    QCOMPARE(shown, (QStringList{"Carl", "Carl"}));
}

void tst_PocketOutlook::searchFieldShowsAndHidesTheInputPanel()
{
    QVERIFY(writeItem("contacts/3.vcf", vcard("Carl")));
    QVERIFY(f.start());
    // Returns the input panel's flags, or -1 when they cannot be read.
    const auto panel = [] {
        SIPINFO info;
        return InputPanel::getInfo(info) ? int(info.fdwFlags) : -1;
    };
    QList<int> states;
    answer.whenShown<ContactSelector>([&](ContactSelector *s) {
        // Activating the picker lets the focus changes below reach its widgets.
        QApplication::setActiveWindow(s);
        states << panel();
        s->findChild<KSLineEdit *>()->setFocus();
        states << panel();
        s->findChild<FlickList *>()->setFocus();
        states << panel();
        s->close();
    });
    QCOMPARE(call("KSCmd.selectContact(o, cb)"), QStringLiteral("[0]"));
    // The panel is off when the picker opens, on while the search field has focus, and off again
    // once the list has focus.
    QCOMPARE(states, (QList<int>{SIPF_OFF, SIPF_ON, SIPF_OFF}));
}

// The store may be read from several threads at once: the listings, the contact strings
// and the picker read it without the Pocket Outlook lock, so none of them waits while
// another holds it (a subscription on the GUI thread, a listing on the command thread).
void tst_PocketOutlook::readersDoNotWaitForThePocketOutlookLock()
{
    QVERIFY(writeItem("calendar/1.ics", appointment("daily", today + 1 + 9.0 / 24, "FREQ=DAILY")));
    QVERIFY(writeItem("contacts/3.vcf", vcard("Carl", "N:C;Carl;;;\r\n")));
    QVERIFY(f.start());
    // The lock is reached through lockOf, since the provider does not expose it.
    QMutex &pocketOutlookLock = lockOf(KSCommandProvider::instance());
    // Another thread holds the lock until the test lets it go; a bound lets it go anyway,
    // so that a reader that waits for it fails the test instead of hanging it.
    std::mutex m;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    bool timedOut = false;
    // The holder takes the provider's lock, then signals that it holds it and waits up to 60
    // seconds for release.
    std::thread holder([&] {
        QMutexLocker lock(&pocketOutlookLock);
        std::unique_lock<std::mutex> l(m);
        held = true;
        changed.notify_all();
        // timedOut is set only when the 60 seconds pass, which happens if a reader below waited on
        // the lock.
        timedOut = !changed.wait_for(l, std::chrono::seconds(60), [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> l(m);
        // The readers start only after the holder has the lock.
        changed.wait(l, [&] { return held; });
    }
    // A daily appointment with a maximum of 3 gives three occurrences.
    const QString appointments = call("KSCmd.getAppointments(o, cb, 3, 'd', 'HH:mm')");
    const QString info = call("KSCmd.contactInfo(3, o, cb)");
    QStringList listed;
    answer.whenShown<ContactSelector>([&](ContactSelector *s) {
        listed = rows(s->findChild<FlickList *>());
        s->close();
    });
    const QString picked = call("KSCmd.selectContact(o, cb)");
    {
        // release is set under the mutex so that the holder's wait predicate sees it.
        std::lock_guard<std::mutex> l(m);
        release = true;
    }
    changed.notify_all();
    // Joined before any assertion, so the thread cannot outlive the locals it captured if an
    // assertion returns early.
    holder.join();
    QVERIFY(!timedOut);
    QCOMPARE(appointments.count(QStringLiteral("daily")), 3);
    // Five strings arrive as the callback's arguments, unwrapped: the given name Carl, the family
    // name C, and three empty numbers.
    QCOMPARE(info, QStringLiteral(R"(["Carl","C","","",""])"));
    QCOMPARE(listed, QStringList{"Carl"});
    QCOMPARE(picked, QStringLiteral("[0]"));
}

void tst_PocketOutlook::aTimerScriptCanUsePocketOutlookWhileThePickerIsOpen()
{
    QVERIFY(writeItem("contacts/3.vcf", vcard("Carl", "N:C;Carl;;;\r\n")));
    QVERIFY(f.start());
    // While the picker is open a timer script lists a contact (on the command thread) and
    // opens a second picker. Once both pickers are open and the contact has come back,
    // both are closed; a bound closes them anyway, so a fault fails instead of hanging.
    f.run("var inner = 'none'; var info = 'none';"
          "setTimeout(function() {"
          "  KSCmd.contactInfo(3, o, function(g) { info = g; });"
          "  KSCmd.selectContact(o, function(oid) { inner = oid; });"
          "}, 0);");
    // Caps the wait at 60 seconds; after that the poll closes whatever pickers are open.
    QDeadlineTimer bound(60000);
    int pickersSeen = 0;
    // An interval of 0 runs the poll on every pass of the event loop, including the outer picker's
    // loop inside call() below.
    auto *poll = new QTimer(this);
    poll->setInterval(0);
    connect(poll, &QTimer::timeout, poll, [&] {
        QList<ContactSelector *> open;
        const QList<QWidget *> windows = QApplication::topLevelWidgets();
        for (QWidget *w : windows) {
            if (auto *s = qobject_cast<ContactSelector *>(w); s && s->isVisible())
                open << s;
        }
        pickersSeen = qMax(pickersSeen, open.size());
        // `info` leaves 'none' once the contactInfo callback has run.
        const bool infoBack = f.app->GetVariable(QStringLiteral("info")).toString() != QLatin1String("none");
        // Polling goes on until two pickers are open and the contact has come back, or until the
        // bound expires.
        if ((open.size() < 2 || !infoBack) && !bound.hasExpired())
            return;
        poll->stop();
        // deleteLater, because the timer is still inside its own timeout handler.
        poll->deleteLater();
        for (ContactSelector *s : qAsConst(open))
            s->close();
    });
    poll->start();
    // Closing the outer picker gives 0, and the inner picker, closed with it, sets inner to 0.
    QCOMPARE(call("KSCmd.selectContact(o, cb)"), QStringLiteral("[0]"));
    QCOMPARE(pickersSeen, 2);
    QCOMPARE(f.app->GetVariable(QStringLiteral("info")).toString(), QStringLiteral("Carl"));
    QCOMPARE(f.app->GetVariable(QStringLiteral("inner")).toInt32(), 0);
}

void tst_PocketOutlook::aContactDroppedIntoTheFolderShowsInThePicker()
{
    QVERIFY(f.start());
    // The contact file is written after the provider has started, and the picker still lists it.
    QVERIFY(writeItem("contacts/12.vcf", vcard("Dropped Later")));
    QStringList listed;
    answer.whenShown<ContactSelector>([&](ContactSelector *s) {
        listed = rows(s->findChild<FlickList *>());
        s->close();
    });
    QCOMPARE(call("KSCmd.selectContact(o, cb)"), QStringLiteral("[0]"));
    QCOMPARE(listed, QStringList{"Dropped Later"});
}

QTEST_MAIN(tst_PocketOutlook)
#include "tst_PocketOutlook.moc"

// The Pocket Outlook commands of KSCmd over the device's PIM store, whose item files the
// tests write: task and appointment listings, contact strings, change subscriptions and
// their events, the contact picker reached through selectContact, and contact pictures.
// The restriction texts, the file readers and the notifier themselves are covered by
// tst_PlatformPimStore. Events from the notifier are waited for with QTRY_*; no test
// asserts how soon they come.

#include "CommandFixture.h"
#include "ContactSelector.h"
#include "DateTimePicture.h"
#include "FLContactItem.h"
#include "FileSelector.h"
#include "FlickList.h"
#include "IconFiles.h"
#include "InputPanel.h"
#include "Journal.h"
#include "KSImage.h"
#include "KSLineEdit.h"
#include "MessageBoxes.h"
#include "ModalAnswerer.h"
#include "PimDate.h"
#include "PimStore.h"
#include "PocketOutlook.h"
#include "SaveTarget.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QPainter>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QtEndian>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include <sys/stat.h>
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

QMutex &lockOf(KSCommandProvider *provider)
{
    PocketOutlook &commands = *(provider->*(&CommandProviderAccess::pocketOutlook));
    return commands.*(&PocketOutlookAccess::lock);
}

PimDate::Parts parts(double number)
{
    return PimDate::toParts(number);
}

// "YYYYMMDD" or "YYYYMMDDTHHMMSS" (floating: local) of a date number.
QByteArray icalDate(double number, bool withTime)
{
    const PimDate::Parts p = parts(number);
    QString text = QStringLiteral("%1%2%3")
                       .arg(p.year, 4, 10, QLatin1Char('0'))
                       .arg(p.month, 2, 10, QLatin1Char('0'))
                       .arg(p.day, 2, 10, QLatin1Char('0'));
    if (withTime)
        text += QStringLiteral("T%1%2%3")
                    .arg(p.hour, 2, 10, QLatin1Char('0'))
                    .arg(p.minute, 2, 10, QLatin1Char('0'))
                    .arg(p.second, 2, 10, QLatin1Char('0'));
    return text.toLatin1();
}

// A date number as the listings show it with that picture.
QString shown(double number, const QString &picture)
{
    const PimDate::Parts p = parts(number);
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute)).toString(picture);
}

QString shown(double number, const char *picture)
{
    return shown(number, QString::fromLatin1(picture));
}

QByteArray task(const QByteArray &subject, double due, double start = -1, bool complete = false)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nSUMMARY:" + subject + "\r\n";
    if (start >= 0)
        text += "DTSTART;VALUE=DATE:" + icalDate(start, false) + "\r\n";
    text += "DUE;VALUE=DATE:" + icalDate(due, false) + "\r\n";
    if (complete)
        text += "STATUS:COMPLETED\r\n";
    return text + "END:VTODO\r\nEND:VCALENDAR\r\n";
}

QByteArray appointment(const QByteArray &subject, double start, const QByteArray &rule = QByteArray())
{
    QByteArray text = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:" + subject + "\r\nDTSTART:" + icalDate(start, true)
        + "\r\nDTEND:" + icalDate(start + 1.0 / 24, true) + "\r\n";
    if (!rule.isEmpty())
        text += "RRULE:" + rule + "\r\n";
    return text + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

QByteArray vcard(const QByteArray &fn, const QByteArray &lines = QByteArray())
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + fn + "\r\n" + lines + "END:VCARD\r\n";
}

QByteArray pngBase64(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(200, 10, 10));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toBase64();
}

} // namespace

class tst_PocketOutlook : public QObject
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
    void contactImageShownAtTheSizeAsked();
    void contactImageWithoutPicture();
    void contactImageRefusesAPictureItCannotDecodeSafely_data();
    void contactImageRefusesAPictureItCannotDecodeSafely();
    void contactImageHoldsTheSizeAskedToTheBounds();
    void contactImageAnswerNoUsesTheContactsPicture();
    void contactImageCustomPicture_data();
    void contactImageCustomPicture();
    void contactImageSavedUnderTheApplicationDirectory();
    void contactImageSavesOnlyOverARegularFile_data();
    void contactImageSavesOnlyOverARegularFile();

private:
    bool writeItem(const QString &relative, const QByteArray &text);
    // Runs a KSCmd call; its callback `cb` leaves its arguments as JSON in `out`.
    QString call(const QString &script);
    QString call(const char *script) { return call(QString::fromUtf8(script)); }
    static bool tapRow(FlickList *list, int i);
    static QStringList rows(FlickList *list);
    QStringList boxes() const;
    // An image object "face.image" loaded into the scene, known to scripts as `pic`.
    KSImage *addImageObject();
    // Contact 7 with a 96 x 72 picture, contact 8 without; "custom.png" (30 x 20) in the
    // application directory.
    bool writePictureContacts();
    // Answers the next custom-picture question with yes and picks "custom.png" in the picker.
    void pickCustomPicture();

    CommandFixture f;
    ModalAnswerer answer;
    double now = 0;
    double today = 0;
};

void tst_PocketOutlook::initTestCase()
{
    QVERIFY(ManagerFixture::initTestCase());
    // Day and month names and the AM/PM markers of the listings are the locale's.
    QLocale::setDefault(QLocale::c());
}

void tst_PocketOutlook::init()
{
    QVERIFY(f.init());
    now = PimDate::now();
    today = std::floor(now);
}

void tst_PocketOutlook::cleanup()
{
    answer.stop();
    Journal::setHook(nullptr);
    f.cleanup();
}

bool tst_PocketOutlook::writeItem(const QString &relative, const QByteArray &text)
{
    const QString path = QString::fromStdString(PimStore::folderPath()) + QLatin1Char('/') + relative;
    QSaveFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly)
        && file.write(text) == text.size() && file.commit();
}

QString tst_PocketOutlook::call(const QString &script)
{
    f.run("var out = 'none'; var o = {};"
          "function cb() { out = JSON.stringify(Array.prototype.slice.call(arguments)); }");
    f.run(script);
    f.settle();
    return f.run("out").toString();
}

// A tap on row i, scrolled into view; false when there is no such row (inside the picker's
// loop no check can end the test: the checks of what the picker gave fail then).
bool tst_PocketOutlook::tapRow(FlickList *list, int i)
{
    IFlickListItem *item = list->item(i);
    if (!item)
        return false;
    list->scrollTo(item);
    const QPoint at = list->mapFromScene(item->mapToScene(QPointF(20, item->height() / 2)));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    return true;
}

void tst_PocketOutlook::pickCustomPicture()
{
    MessageBoxes::queueAnswer(IDYES);
    answer.whenShown<FileSelector>([](FileSelector *s) {
        FlickList *list = s->findChild<FlickList *>();
        for (int i = 0; i < list->count(); ++i) {
            if (qobject_cast<FLPickerItem *>(list->item(i))->text == QLatin1String("custom.png")) {
                tapRow(list, i);
                tapRow(list, i);
                return;
            }
        }
        s->close();
    });
}

QStringList tst_PocketOutlook::rows(FlickList *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << qobject_cast<FLContactItem *>(list->item(i))->text;
    return out;
}

QStringList tst_PocketOutlook::boxes() const
{
    QStringList out;
    for (const MessageBoxes::Record &r : MessageBoxes::records())
        out << QString::fromStdString(r.title) + QLatin1Char('|') + QString::fromStdString(r.text);
    return out;
}

void tst_PocketOutlook::getTasks_data()
{
    QTest::addColumn<QString>("args");
    QTest::addColumn<QStringList>("subjects");
    QTest::newRow("defaults: open tasks due today")
        << "" << QStringList{"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9"};
    QTest::newRow("maximum 5 gives 4") << ", 'x', 5" << QStringList{"t0", "t1", "t2", "t3"};
    QTest::newRow("maximum 1 gives none") << ", 'x', 1" << QStringList();
    QTest::newRow("overdue, by start") << ", 'Overdued'" << QStringList{"late2", "late1"};
    QTest::newRow("not due, by due date descending")
        << ", 'NotDued', 4, 'MM/dd/yyyy', false" << QStringList{"soon5", "soon2", "t9"}; // equal dues: by oid
    QTest::newRow("the filter words are exact") << ", 'overdued', 3" << QStringList{"t0", "t1"};
    QTest::newRow("sort flag counts only with six arguments") << ", 'Overdued', 100, 'MM/dd/yyyy'"
                                                             << QStringList{"late2", "late1"};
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
    QVERIFY(writeItem("tasks/33.ics", task("done", today - 2, today - 9, true)));
    QVERIFY(writeItem("tasks/34.ics", task("soon2", today + 2, today)));
    QVERIFY(writeItem("tasks/35.ics", task("soon5", today + 5)));
    QVERIFY(f.start());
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
    QVERIFY(boxes().isEmpty());
}

void tst_PocketOutlook::getTasksDatePicture()
{
    QVERIFY(writeItem("tasks/1.ics", task("dated", today - 3, today - 9)));
    QVERIFY(writeItem("tasks/2.ics", task("no start", today - 2)));
    QVERIFY(f.start());
    const QString got = call("KSCmd.getTasks(o, cb, 'Overdued', 100, 'yyyy-MM-dd')");
    const QJsonArray entries = QJsonDocument::fromJson(got.toUtf8()).array().at(0).toArray();
    QCOMPARE(entries.size(), 2);
    // Sorted by start: the task without a start comes last.
    QCOMPARE(entries.at(0).toObject().value(QStringLiteral("startDate")).toString(), shown(today - 9, "yyyy-MM-dd"));
    QCOMPARE(entries.at(0).toObject().value(QStringLiteral("dueDate")).toString(), shown(today - 3, "yyyy-MM-dd"));
    QCOMPARE(entries.at(1).toObject().value(QStringLiteral("subject")).toString(), QStringLiteral("no start"));
    QCOMPARE(entries.at(1).toObject().value(QStringLiteral("startDate")).toString(), QString());
    QCOMPARE(entries.at(1).toObject().value(QStringLiteral("dueDate")).toString(), shown(today - 2, "yyyy-MM-dd"));
}

void tst_PocketOutlook::datePictures_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    const QTime afternoon(15, 7, 9);
    QTest::newRow("the default date") << "MM/dd/yyyy" << afternoon << "03/05/2026";
    QTest::newRow("short numbers") << "M/d/yy y" << afternoon << "3/5/26 6";
    QTest::newRow("names") << "ddd dddd, MMM MMMM" << afternoon << "Thu Thursday, Mar March";
    QTest::newRow("the default time") << "HH:mm" << afternoon << "15:07";
    QTest::newRow("twelve hours with the marker") << "hh:mm tt" << afternoon << "03:07 PM";
    QTest::newRow("short forms") << "h:m:s t" << afternoon << "3:7:9 P";
    QTest::newRow("midnight is twelve") << "h tt, H" << QTime(0, 30) << "12 AM, 0";
    QTest::newRow("quoted text stands") << "'day' d 'yyyy hh' yyyy" << afternoon << "day 5 yyyy hh 2026";
    QTest::newRow("doubled quotes") << "'o''clock' h, ''" << afternoon << "o'clock 3, '";
    QTest::newRow("an open quote runs to the end") << "HH 'h" << afternoon << "15 h";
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
    QTest::newRow("three single, defaults") << false << "" << QStringList{"a@1 09:00", "b@2 09:00", "c@3 09:00"};
    QTest::newRow("three single, maximum 2") << false << ", 2" << QStringList{"a@1 09:00", "b@2 09:00"};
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
    QVERIFY(writeItem("calendar/1.ics", appointment("a", today + 1 + 9.0 / 24)));
    QVERIFY(writeItem("calendar/2.ics", appointment("c", today + 3 + 9.0 / 24)));
    QVERIFY(writeItem("calendar/3.ics", appointment("b", today + 2 + 9.0 / 24)));
    QVERIFY(writeItem("calendar/4.ics", appointment("past", today - 2 + 9.0 / 24)));
    if (weekly)
        QVERIFY(writeItem("calendar/5.ics", appointment("w", today + 1 + 10.0 / 24, "FREQ=WEEKLY")));
    QVERIFY(f.start());
    const QString got = call(QStringLiteral("KSCmd.getAppointments(o, cb") + args + QStringLiteral(")"));
    const QJsonArray entries = QJsonDocument::fromJson(got.toUtf8()).array().at(0).toArray();
    const QString datePicture = args.contains(QLatin1String("yyyy'")) ? QStringLiteral("yyyy") : QStringLiteral("MM/dd/yyyy");
    QStringList want;
    for (const QString &e : expected) {
        const QString subject = e.section(QLatin1Char('@'), 0, 0);
        const QString when = e.section(QLatin1Char('@'), 1);
        const int day = when.section(QLatin1Char(' '), 0, 0).toInt();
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
    QTest::newRow("all five") << "7" << R"([["Anna","Berg","0170 1","030 1","040 1"]])";
    QTest::newRow("second home and business numbers")
        << "8" << R"([["Bo","Nord","","030 2","040 2"]])";
    QTest::newRow("unknown oid") << "99" << R"([""])";
    QTest::newRow("a task's oid") << "9" << R"([""])";
    QTest::newRow("unreadable contact") << "10" << R"([""])";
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
    QCOMPARE(call(script), QStringLiteral("none"));
    QCOMPARE(boxes(), QStringList{"Error|" + command + ": Could not access Pocket Outlook."});
}

void tst_PocketOutlook::badArguments_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("command");
    QTest::newRow("contactInfo without a number") << "KSCmd.contactInfo('1', o, cb)" << "contactInfo";
    QTest::newRow("selectContact with three") << "KSCmd.selectContact(o, cb, 1)" << "selectContact";
    QTest::newRow("getTasks with seven") << "KSCmd.getTasks(o, cb, 'x', 1, 'x', true, 1)" << "getTasks";
    QTest::newRow("getAppointments without callback") << "KSCmd.getAppointments(o, 1)" << "getAppointments";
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
    call("KSCmd.poomEventSuscribe(probe, cb, 'Contacts'); KSCmd.poomEventSuscribe(probe, cb, 'Contacts')");
    QCOMPARE(recorded(), QStringList{"10=1"});
    call("KSCmd.poomEventSuscribe(probe, cb, 'contacts'); KSCmd.poomEventUnSuscribe(probe, 'contacts')");
    QCOMPARE(recorded(), QStringList{"10=1"});
    call("KSCmd.poomEventUnSuscribe(probe, 'Contacts')");
    QCOMPARE(recorded(), QStringList{"10=1"});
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
    f.run("var events = []; var listener = loadObject('listener.xml', null, 'listener');"
          "function handler(name) { return function(kind, oid) {"
          "  events.push(name + ':' + kind + ':' + oid + (this === listener ? '' : ' (this?)')); }; }");
    call("KSCmd.poomEventSuscribe(listener, handler('tasks'), 'Tasks');"
         "KSCmd.poomEventSuscribe(listener, handler('contacts'), 'Contacts');"
         "KSCmd.poomEventSuscribe(listener, handler('appointments'), 'Appointments')");
    const auto events = [this] { return f.run("events.join(',')").toString(); };
    QVERIFY(writeItem("tasks/30.ics", task("new", today)));
    QTRY_COMPARE_WITH_TIMEOUT(events(), QStringLiteral("tasks:0:30"), 20000);
    QVERIFY(writeItem("contacts/5.vcf", vcard("Anna Berg")));
    QTRY_COMPARE_WITH_TIMEOUT(events(), QStringLiteral("tasks:0:30,contacts:1:5"), 20000);
    QVERIFY(QFile::remove(QString::fromStdString(PimStore::folderPath(PimStore::Calendar)) + "/6.ics"));
    QTRY_COMPARE_WITH_TIMEOUT(events(), QStringLiteral("tasks:0:30,contacts:1:5,appointments:2:6"), 20000);

    // Unsubscribed, the folder is quiet again: a task change after a contact change
    // arrives alone.
    call("KSCmd.poomEventUnSuscribe(listener, 'Tasks')");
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
    const HWND window = DeviceWindows::findWindow("KSCMDPROV_MSGWND");
    QVERIFY(window);
    // Folder 11 is none of the three; the contacts' notification after it is raised alone.
    DeviceWindows::sendMessage(window, PimStore::WM_PIM_ITEM_CHANGED, 7, 11);
    DeviceWindows::sendMessage(window, PimStore::WM_PIM_ITEM_CREATED, 8, PimStore::Contacts);
    QTRY_COMPARE_WITH_TIMEOUT(f.run("events.join(',')").toString(), QStringLiteral("contacts:0:8"), 20000);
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
    answer.whenShown<ContactSelector>([&](ContactSelector *s) {
        FlickList *list = s->findChild<FlickList *>();
        listed = rows(list);
        tapRow(list, 1);
        afterOneTap = s->isVisible() ? QStringLiteral("open") : QStringLiteral("closed");
        tapRow(list, 1);
    });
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
    const auto panel = [] {
        SIPINFO info;
        return InputPanel::getInfo(info) ? int(info.fdwFlags) : -1;
    };
    QList<int> states;
    answer.whenShown<ContactSelector>([&](ContactSelector *s) {
        QApplication::setActiveWindow(s);
        states << panel();
        s->findChild<KSLineEdit *>()->setFocus();
        states << panel();
        s->findChild<FlickList *>()->setFocus();
        states << panel();
        s->close();
    });
    QCOMPARE(call("KSCmd.selectContact(o, cb)"), QStringLiteral("[0]"));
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
    QMutex &pocketOutlookLock = lockOf(KSCommandProvider::instance());
    // Another thread holds the lock until the test lets it go; a bound lets it go anyway,
    // so that a reader that waits for it fails the test instead of hanging it.
    std::mutex m;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    bool timedOut = false;
    std::thread holder([&] {
        QMutexLocker lock(&pocketOutlookLock);
        std::unique_lock<std::mutex> l(m);
        held = true;
        changed.notify_all();
        timedOut = !changed.wait_for(l, std::chrono::seconds(60), [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> l(m);
        changed.wait(l, [&] { return held; });
    }
    const QString appointments = call("KSCmd.getAppointments(o, cb, 3, 'd', 'HH:mm')");
    const QString info = call("KSCmd.contactInfo(3, o, cb)");
    QStringList listed;
    answer.whenShown<ContactSelector>([&](ContactSelector *s) {
        listed = rows(s->findChild<FlickList *>());
        s->close();
    });
    const QString picked = call("KSCmd.selectContact(o, cb)");
    {
        std::lock_guard<std::mutex> l(m);
        release = true;
    }
    changed.notify_all();
    holder.join();
    QVERIFY(!timedOut);
    QCOMPARE(appointments.count(QStringLiteral("daily")), 3);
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
    QDeadlineTimer bound(60000);
    int pickersSeen = 0;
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
        const bool infoBack = f.app->GetVariable(QStringLiteral("info")).toString() != QLatin1String("none");
        if ((open.size() < 2 || !infoBack) && !bound.hasExpired())
            return;
        poll->stop();
        poll->deleteLater();
        for (ContactSelector *s : qAsConst(open))
            s->close();
    });
    poll->start();
    QCOMPARE(call("KSCmd.selectContact(o, cb)"), QStringLiteral("[0]"));
    QCOMPARE(pickersSeen, 2);
    QCOMPARE(f.app->GetVariable(QStringLiteral("info")).toString(), QStringLiteral("Carl"));
    QCOMPARE(f.app->GetVariable(QStringLiteral("inner")).toInt32(), 0);
}

void tst_PocketOutlook::aContactDroppedIntoTheFolderShowsInThePicker()
{
    QVERIFY(f.start());
    QVERIFY(writeItem("contacts/12.vcf", vcard("Dropped Later")));
    QStringList listed;
    answer.whenShown<ContactSelector>([&](ContactSelector *s) {
        listed = rows(s->findChild<FlickList *>());
        s->close();
    });
    QCOMPARE(call("KSCmd.selectContact(o, cb)"), QStringLiteral("[0]"));
    QCOMPARE(listed, QStringList{"Dropped Later"});
}

KSImage *tst_PocketOutlook::addImageObject()
{
    if (!ManagerFixture::write(f.path("face.xml"), "<Root><Image Id=\"image\"/></Root>"))
        return nullptr;
    f.run("loadObject('face.xml', null, 'face')");
    auto *image = qobject_cast<KSImage *>(f.find(QStringLiteral("face.image")));
    if (image)
        f.app->SetVariable(QStringLiteral("pic"), f.app->newQObject(image));
    return image;
}

bool tst_PocketOutlook::writePictureContacts()
{
    return writeItem("contacts/7.vcf", vcard("Anna", "PHOTO;ENCODING=b;TYPE=PNG:" + pngBase64(96, 72) + "\r\n"))
        && writeItem("contacts/8.vcf", vcard("Bo"))
        && ManagerFixture::write(f.path("custom.png"), QByteArray::fromBase64(pngBase64(30, 20)));
}

void tst_PocketOutlook::contactImageShownAtTheSizeAsked()
{
    QVERIFY(writePictureContacts());
    // An appointment with the contact's oid is another item.
    QVERIFY(writeItem("calendar/7.ics", appointment("a", today + 1)));
    QVERIFY(f.start());
    KSImage *image = addImageObject();
    QVERIFY(image);
    QCOMPARE(call("KSCmd.contactImage(7, 48, 48, pic, o, cb)"), QStringLiteral("[true,false]"));
    QCOMPARE(image->imageName, QStringLiteral("Contact7"));
    QVERIFY(image->pixmap);
    QCOMPARE(image->pixmap->size(), QSize(48, 48));
    // The name is still shown: a second picture of the same contact keeps the first.
    KSImage *other = nullptr;
    {
        QVERIFY(ManagerFixture::write(f.path("face2.xml"), "<Root><Image Id=\"image\"/></Root>"));
        f.run("loadObject('face2.xml', null, 'face2')");
        other = qobject_cast<KSImage *>(f.find(QStringLiteral("face2.image")));
        QVERIFY(other);
        f.app->SetVariable(QStringLiteral("pic2"), f.app->newQObject(other));
    }
    QCOMPARE(call("KSCmd.contactImage(7, 20, 10, pic2, o, cb)"), QStringLiteral("[true,false]"));
    QCOMPARE(other->pixmap->size(), QSize(48, 48));
    QVERIFY(boxes().isEmpty());
}

void tst_PocketOutlook::contactImageWithoutPicture()
{
    QVERIFY(writePictureContacts());
    QVERIFY(f.start());
    KSImage *image = addImageObject();
    QVERIFY(image);
    QCOMPARE(call("KSCmd.contactImage(8, 48, 48, pic, o, cb)"), QStringLiteral("[false,false]"));
    QCOMPARE(call("KSCmd.contactImage(99, 48, 48, pic, o, cb)"), QStringLiteral("[false,false]"));
    QCOMPARE(call("KSCmd.contactImage(7, 0, 48, pic, o, cb)"), QStringLiteral("[false,false]"));
    QCOMPARE(call("KSCmd.contactImage(7, 48, 48, probe, o, cb)"), QStringLiteral("[false,false]")); // no image
    QVERIFY(image->imageName.isEmpty());
    // Asked without wanting a custom picture: no question.
    QCOMPARE(call("KSCmd.contactImage(8, 48, 48, pic, o, cb, false, 'x.png')"), QStringLiteral("[false,false]"));
    QVERIFY(boxes().isEmpty());
    QVERIFY(image->imageName.isEmpty());
    // The same image object does take a picture that is there.
    QCOMPARE(call("KSCmd.contactImage(7, 48, 48, pic, o, cb)"), QStringLiteral("[true,false]"));
    QCOMPARE(image->imageName, QStringLiteral("Contact7"));
}

void tst_PocketOutlook::contactImageRefusesAPictureItCannotDecodeSafely_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("picture"); // "@FIFO@" stands for a FIFO's path
    // 20000 x 20000 pixels in a vCard of about 70 KB.
    QTest::newRow("PNG stating 20000 x 20000") << QByteArray("PNG") << IconFiles::hugePng(20000, 20000);
    // An SVG draws the files it names: a FIFO would hold the GUI thread for ever.
    QTest::newRow("SVG naming a FIFO")
        << QByteArray("SVG")
        << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                      "width=\"48\" height=\"48\"><image width=\"48\" height=\"48\" xlink:href=\"@FIFO@\"/></svg>");
    // Containers that state a small picture and hold a large one.
    QByteArray ico(22, '\0');
    const QByteArray png = IconFiles::hugePng(16000, 16000);
    ico[2] = 1;
    ico[4] = 1;
    ico[6] = ico[7] = 16;
    qToLittleEndian<quint32>(quint32(png.size()), ico.data() + 14);
    qToLittleEndian<quint32>(22, ico.data() + 18);
    QTest::newRow("ICO stating 16 x 16 holding a 16000 x 16000 PNG") << QByteArray("ICO") << ico + png;
    QTest::newRow("GIF of 35 bytes stating a 4000 x 65535 screen")
        << QByteArray("GIF")
        << QByteArray::fromHex("474946383961a00fffff800000000000ffffff2c00000000010001000002024401003b");
}

void tst_PocketOutlook::contactImageRefusesAPictureItCannotDecodeSafely()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, picture);
    QCOMPARE(::mkfifo(QFile::encodeName(f.path("fifo")).constData(), 0600), 0);
    picture.replace("@FIFO@", QFile::encodeName(f.path("fifo")));
    QVERIFY(writeItem("contacts/20.vcf",
                      vcard("Hostile", "PHOTO;ENCODING=b;TYPE=" + type + ":" + picture.toBase64() + "\r\n")));
    QVERIFY(f.start());
    KSImage *image = addImageObject();
    QVERIFY(image);
    QCOMPARE(call("KSCmd.contactImage(20, 48, 48, pic, o, cb)"), QStringLiteral("[false,false]"));
    QCOMPARE(call("KSCmd.contactImage(20, 48, 48, 'hostile.png', o, cb)"), QStringLiteral("[false,false]"));
    QVERIFY(image->imageName.isEmpty());
    QVERIFY(!QFile::exists(f.path("hostile.png")));
}

// The size asked for is held to the bounds of pictures, its proportions kept; a large
// picture within the bounds is decoded straight to the size asked.
void tst_PocketOutlook::contactImageHoldsTheSizeAskedToTheBounds()
{
    QVERIFY(writePictureContacts());
    QVERIFY(writeItem("contacts/21.vcf",
                      vcard("Large", "PHOTO;ENCODING=b;TYPE=PNG:" + IconFiles::hugePng(2000, 1000).toBase64() + "\r\n")));
    QVERIFY(f.start());
    KSImage *image = addImageObject();
    QVERIFY(image);
    QCOMPARE(call("KSCmd.contactImage(21, 48, 48, pic, o, cb)"), QStringLiteral("[true,false]"));
    QCOMPARE(image->pixmap->size(), QSize(48, 48));
    QCOMPARE(image->pixmap->toImage().pixelColor(24, 24), QColor(Qt::black));
    QCOMPARE(call("KSCmd.contactImage(7, 100, 20000, 'tall.png', o, cb)"), QStringLiteral("[true,false]"));
    QCOMPARE(QImage(f.path("tall.png")).size(), QSize(40, 8192));
    // A custom picture too.
    pickCustomPicture();
    QCOMPARE(call("KSCmd.contactImage(7, 9000, 10, pic, o, cb, true, 'kept.png')"), QStringLiteral("[true,true]"));
    QCOMPARE(QImage(f.path("kept.png")).size(), QSize(8192, 9));
}

void tst_PocketOutlook::contactImageAnswerNoUsesTheContactsPicture()
{
    QVERIFY(writePictureContacts());
    QVERIFY(f.start());
    KSImage *image = addImageObject();
    QVERIFY(image);
    MessageBoxes::queueAnswer(IDNO);
    QCOMPARE(call("KSCmd.contactImage(7, 48, 48, pic, o, cb, true, 'c.png')"), QStringLiteral("[true,false]"));
    QCOMPARE(boxes(), QStringList{"|Do you want to select a custom Image?"});
    QCOMPARE(MessageBoxes::records().front().kind, MessageBoxes::Question);
    QCOMPARE(image->imageName, QStringLiteral("Contact7"));
    QVERIFY(!QFile::exists(f.path("c.png")));
}

void tst_PocketOutlook::contactImageCustomPicture_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("pick");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("shown"); // the image object's picture name afterwards
    QTest::addColumn<bool>("huge");     // "custom.png" holds 20000 x 20000 pixels
    QTest::newRow("picked, on an image object") << "pic" << true << "[true,true]" << "Contact7" << false;
    QTest::newRow("picked, with a string target") << "'out.png'" << true << "[false,true]" << "" << false;
    QTest::newRow("picker cancelled: the contact's own") << "pic" << false << "[true,false]" << "Contact7" << false;
    QTest::newRow("picked, too large to decode: the contact's own")
        << "pic" << true << "[true,false]" << "Contact7" << true;
}

void tst_PocketOutlook::contactImageCustomPicture()
{
    QFETCH(QString, target);
    QFETCH(bool, pick);
    QFETCH(QString, expected);
    QFETCH(QString, shown);
    QFETCH(bool, huge);
    QVERIFY(writePictureContacts());
    if (huge)
        QVERIFY(ManagerFixture::write(f.path("custom.png"), IconFiles::hugePng(20000, 20000)));
    QVERIFY(f.start());
    KSImage *image = addImageObject();
    QVERIFY(image);
    MessageBoxes::queueAnswer(IDYES);
    QStringList offered;
    answer.whenShown<FileSelector>([&](FileSelector *s) {
        FlickList *list = s->findChild<FlickList *>();
        int row = -1;
        for (int i = 0; i < list->count(); ++i) {
            const QString text = qobject_cast<FLPickerItem *>(list->item(i))->text;
            offered << text;
            if (text == QLatin1String("custom.png"))
                row = i;
        }
        if (!pick) {
            s->close();
            return;
        }
        tapRow(list, row);
        tapRow(list, row);
    });
    QCOMPARE(call(QStringLiteral("KSCmd.contactImage(7, 48, 48, %1, o, cb, true, 'kept.png')").arg(target)), expected);
    QVERIFY(offered.contains(QStringLiteral("custom.png")));
    QVERIFY(!offered.contains(QStringLiteral("face.xml"))); // pictures only
    QCOMPARE(image->imageName, shown);
    if (expected == QLatin1String("[true,true]")) {
        QCOMPARE(image->pixmap->size(), QSize(48, 48));
        QCOMPARE(QImage(f.path("kept.png")).size(), QSize(48, 48));
    } else {
        QVERIFY(!QFile::exists(f.path("kept.png")));
    }
}

void tst_PocketOutlook::contactImageSavedUnderTheApplicationDirectory()
{
    QVERIFY(writePictureContacts());
    QVERIFY(f.start());
    QCOMPARE(call("KSCmd.contactImage(7, 48, 48, 'c7.jpg', o, cb)"), QStringLiteral("[true,false]"));
    // What the command must have written: the picture on white, at 48 x 48, quality 90.
    QImage picture;
    QVERIFY(picture.loadFromData(QByteArray::fromBase64(pngBase64(96, 72))));
    QImage flat(picture.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, picture);
    painter.end();
    const QPixmap expected =
        QPixmap::fromImage(flat).scaled(48, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes90;
    QBuffer buffer(&bytes90);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(expected.save(&buffer, "JPG", 90));
    QCOMPARE(ManagerFixture::read(f.path("c7.jpg")), bytes90);

    // A path starting with "/" is used as it is.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString absolute = elsewhere.path() + QStringLiteral("/c7.png");
    QCOMPARE(call(QStringLiteral("KSCmd.contactImage(7, 48, 48, '%1', o, cb)").arg(absolute)),
             QStringLiteral("[true,false]"));
    QCOMPARE(QImage(absolute).size(), QSize(48, 48));
    QCOMPARE(call("KSCmd.contactImage(8, 48, 48, 'c8.jpg', o, cb)"), QStringLiteral("[false,false]"));
    QVERIFY(!QFile::exists(f.path("c8.jpg")));
}

void tst_PocketOutlook::contactImageSavesOnlyOverARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("custom"); // the picture picked, kept in the file of argument 7
    for (const QString &kind : SaveTarget::kinds())
        QTest::newRow(qPrintable(kind)) << kind << false;
    QTest::newRow("custom picture, link to a file") << "link to a file" << true;
    QTest::newRow("custom picture, FIFO") << "FIFO" << true;
}

// Where a picture is saved to a file the script names, only a regular file is replaced:
// a link (to anything, or to nothing) or a FIFO standing there fails the save and is left
// as it is, with what it names. The save wrote through a link, and waited in open() on a
// FIFO until somebody read it.
void tst_PocketOutlook::contactImageSavesOnlyOverARegularFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, custom);
    QVERIFY(writePictureContacts());
    QVERIFY(QDir().mkpath(f.path("saved")));
    SaveTarget standing(f.path("saved"), QStringLiteral("c7.png"), kind);
    QVERIFY(standing.isMade());
    const auto before = SaveTarget::snapshot(f.path("saved"));
    QVERIFY(f.start());
    QString expected = QStringLiteral("[false,false]");
    QString script = QStringLiteral("KSCmd.contactImage(7, 48, 48, 'saved/c7.png', o, cb)");
    if (custom) {
        QVERIFY(addImageObject());
        pickCustomPicture();
        expected = QStringLiteral("[false,true]");
        script = QStringLiteral("KSCmd.contactImage(7, 48, 48, pic, o, cb, true, 'saved/c7.png')");
    }
    QCOMPARE(call(script), expected);
    QVERIFY(standing.fifoUnwritten());
    QCOMPARE(SaveTarget::snapshot(f.path("saved")), before);
}

QTEST_MAIN(tst_PocketOutlook)
#include "tst_PocketOutlook.moc"

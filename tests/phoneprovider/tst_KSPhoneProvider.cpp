// The phone provider loaded by the core from the provider list, driven by scripts, with
// the commands on the command thread: the SMS commands over message files the test
// writes, and the store events. Events and callbacks are waited for with QTRY_*; that
// something did not happen is checked after the command queue has drained and the GUI
// thread has run what was posted, or after a later change has been reported.

#include "ProviderFixture.h"
#include "ThreadProbe.h"

#include "IProvider.h"
#include "Journal.h"
#include "KSObject.h"
#include "MessageFile.h"
#include "MessageSession.h"
#include "MessageStore.h"

#include <QDateTime>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <atomic>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Root of the message folders as the session reports it; every path these tests build or check
// starts here.
QString messagesPath()
{
    return QString::fromStdString(MessageSession::folderPath());
}

// For example folder "Inbox" and file "5.eml" give the root plus "/SMS/Inbox/5.eml"; folder names
// may hold spaces, as "Deleted Items" does.
QString messagePath(const QString &folder, const QString &file)
{
    return messagesPath() + QStringLiteral("/SMS/") + folder + QLatin1Char('/') + file;
}

// Only the subject, time, flags and status vary between tests; flags 0 leave a message unread,
// which is how the tests mark the ones firstUnreadSMS should find.
MessageFile sms(const std::string &subject, qint64 time, DWORD flags = 0, DWORD status = 0)
{
    MessageFile m;
    m.subject = subject;
    m.senderName = "Anna Berg";
    m.senderAddress = "+4917012345";
    m.deliveryTime = time;
    m.flags = flags;
    m.status = status;
    m.body = "See you at one.";
    return m;
}

// Written as another program should: under another name, then renamed into place.
bool writeMessage(const QString &folder, const QString &file, const MessageFile &m)
{
    QSaveFile f(messagePath(folder, file));
    const QByteArray bytes = QByteArray::fromStdString(m.format());
    // The folder is made before the file is opened, and the chain stops at the first failure, so
    // commit() is reached only when every byte was written; an uncommitted QSaveFile drops its
    // temporary file.
    return QDir().mkpath(messagesPath() + QStringLiteral("/SMS/") + folder) && f.open(QIODevice::WriteOnly)
        && f.write(bytes) == bytes.size() && f.commit();
}

// An empty array when the file can't be opened, so content checks on a missing file fail instead
// of erroring.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Tells a rewrite through a new file from an in-place write; 0 when stat fails, for example when
// the file is missing.
ino_t inode(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The journal entries of this process as "kind name=value ...", in the order recorded.
struct JournalLog
{
    // The hook may run on whatever thread records an entry while the test reads on its own, so
    // lines is touched only under this lock.
    QMutex mutex;
    QStringList lines;

    void install()
    {
        // Each entry becomes its kind followed by " name=value" per field in the entry's order,
        // e.g. "phone.call destination=1". The lambda holds this, so the hook has to be cleared
        // before the log goes away, which cleanup does.
        Journal::setHook([this](const Journal::Entry &e) {
            QString line = QString::fromStdString(e.kind);
            for (const auto &field : e.fields)
                line += QLatin1Char(' ') + QString::fromStdString(field.first) + QLatin1Char('=')
                    + QString::fromStdString(field.second);
            QMutexLocker lock(&mutex);
            lines << line;
        });
    }
    void clear()
    {
        QMutexLocker lock(&mutex);
        lines.clear();
    }
    // Returns a copy made under the lock, so the caller can compare it while new entries keep
    // arriving.
    QStringList entries()
    {
        QMutexLocker lock(&mutex);
        return lines;
    }
};

// A fixed UTC instant in seconds; messages are dated as offsets from it, so Noon + 300 is newer
// than Noon + 200 whatever the clock says when the test runs.
const qint64 Noon = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();

} // namespace

// init() and cleanup() wrap every test function with the fixture's set-up and tear-down and the
// journal hook; each test then calls start() itself, so a test can prepare the message folders
// before the core exists.
class tst_KSPhoneProvider : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstUnreadSMS();
    void firstUnreadSMSWhenAllAreRead();
    void firstUnreadSMSListsTheInboxOnce();
    void sameNumberInTwoFolders();
    void markSMSasReadWritesOnce();
    void deleteSMSMovesToTheWastebasket();
    void messageArguments_data();
    void messageArguments();
    void openSMS_data();
    void openSMS();
    void objectArgumentsReadOnTheGuiThread_data();
    void objectArgumentsReadOnTheGuiThread();
    void throwingGetterAmongHostileCalls();
    void callLogFilter_data();
    void callLogFilter();
    void callAndCompose();
    void withoutSmsStore();
    void logonFailure();

    void eventsMask_data();
    void eventsMask();
    void countersKeepAndWidenTheAdvise();
    void createdAndDeletedEvents();
    void modifiedEvent();
    void batchRaisesOneEvent();
    void folderNotificationRaisesNothing();
    void criticalErrorEvent();
    void noEventAfterUnload();

private:
    // Returns false at the first step that fails, so QVERIFY(start()) ends the test before any
    // script runs.
    bool start();
    // Lets queued commands run and the GUI thread run what they posted.
    void settle();
    // The value of the script's last expression comes back, which is what the QTRY_ macros poll.
    QScriptValue run(const QString &script) { return fx.run(script); }

    ProviderFixture fx;
    JournalLog journal;
};

void tst_KSPhoneProvider::initTestCase()
{
    // QStandardPaths then hands out test locations instead of the user's own.
    QStandardPaths::setTestModeEnabled(true);
    // Tests count and read message boxes through MessageBoxes and boxTexts(), which needs the sink
    // capturing them.
    QVERIFY(MessageBoxes::sinkActive());
}

void tst_KSPhoneProvider::init()
{
    fx.init();
    // Installed before clear(), so whatever an earlier test left in the log is dropped and only
    // this test's entries are compared.
    journal.install();
    journal.clear();
}

void tst_KSPhoneProvider::cleanup()
{
    fx.cleanup();
    // Cleared after the fixture's own cleanup, so entries recorded during tear-down still go into
    // a live log.
    Journal::setHook(nullptr);
}

// The core over an application directory whose provider list names the phone provider,
// start-up over, and a widget object `w` to register handlers with.
bool tst_KSPhoneProvider::start()
{
    // A link, not a copy: the plug-in finds the libraries it links against beside itself.
    const QString plugin = QStringLiteral(KSPHONEPROVIDER_PLUGIN);
    // The link carries the plug-in's real suffix while the list always names
    // "KSPhoneProvider.dll"; the test expects the core to resolve that list name to the linked
    // file.
    if (!QFile::link(plugin, fx.providersDir() + QStringLiteral("KSPhoneProvider.") + QFileInfo(plugin).suffix())
        || !fx.writeList(ProviderFixture::listOf({QStringLiteral("KSPhoneProvider.dll")})))
        return false;
    fx.construct();
    // The provider must be registered as "PhoneAPI" once the core is built, and start-up must
    // complete before scripts call it.
    if (!fx.app->getProvider(QStringLiteral("PhoneAPI")) || !fx.endStartUp())
        return false;
    // A one-element object file loaded under the name w gives scripts an object to register event
    // handlers with.
    QFile object(fx.appDir->path() + QStringLiteral("/w.xml"));
    const QByteArray root = "<Root/>";
    // Checking flush() makes a short or failed write fail start() instead of loading a truncated
    // object.
    if (!object.open(QIODevice::WriteOnly) || object.write(root) != root.size() || !object.flush())
        return false;
    object.close();
    if (!fx.app->Load(object.fileName(), QStringLiteral("w")))
        return false;
    // logged records each event as "word:folder:subject:argc", with "-" for a missing subject, and
    // keeps the whole argument list in last; a created event for "hello" with three arguments logs
    // "created:false:hello:3".
    run(QStringLiteral("var log = [];"
                       "function logged(folder, sms, word, extra) {"
                       "  log.push(word + ':' + folder + ':' + (sms.subject || '-') + ':' + arguments.length);"
                       "  last = arguments; }"));
    return true;
}

void tst_KSPhoneProvider::settle()
{
    // Commands are drained first, then events they posted are delivered, then anything else
    // pending runs; in that order a callback posted by the last command has run before the caller
    // checks that something did not happen.
    fx.app->clearCommands();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void tst_KSPhoneProvider::firstUnreadSMS()
{
    QVERIFY(start());
    // 1.eml is the newest in the inbox but read, 3.eml is unread and older, and 4.eml in Drafts is
    // newer than all; the expected answer 2.eml shows the pick is the newest unread message of the
    // inbox alone.
    QVERIFY(writeMessage("Inbox", "1.eml", sms("newest but read", Noon + 300, MessageFile::MSGFLAG_READ)));
    QVERIFY(writeMessage("Inbox", "2.eml",
                         sms("wanted", Noon + 200, MessageFile::MSGFLAG_FROMME | MessageFile::MSGFLAG_UNMODIFIED,
                             0x10000000)));
    QVERIFY(writeMessage("Inbox", "3.eml", sms("older", Noon + 100, MessageFile::MSGFLAG_UNSENT, 0x1)));
    QVERIFY(writeMessage("Drafts", "4.eml", sms("not in the inbox", Noon + 400)));

    run(QStringLiteral("var got = []; var self = {name: 'me'};"
                       "function answer(m) { got.push(m); seenThis = this.name; }"
                       "PhoneAPI.firstUnreadSMS(self, answer);"));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("got.length")).toInt32(), 1, 20000);
    QCOMPARE(run(QStringLiteral("seenThis")).toString(), QStringLiteral("me"));
    const QScriptValue m = run(QStringLiteral("got[0]"));
    QCOMPARE(m.property("subject").toString(), QStringLiteral("wanted"));
    QCOMPARE(m.property("senderName").toString(), QStringLiteral("Anna Berg"));
    QCOMPARE(m.property("senderAddress").toString(), QStringLiteral("+4917012345"));
    QCOMPARE(m.property("read").toBool(), false);
    QCOMPARE(m.property("fromMe").toBool(), true);
    QCOMPARE(m.property("unsent").toBool(), false);
    QCOMPARE(m.property("unmodified").toBool(), true);
    QVERIFY(m.property("deliveryTime").isDate());
    // The date carries the same instant; the next check shows the script sees it in local time, so
    // getHours() matches the local hour.
    QCOMPARE(m.property("deliveryTime").toDateTime().toUTC(), QDateTime::fromSecsSinceEpoch(Noon + 200, Qt::UTC));
    QCOMPARE(run(QStringLiteral("got[0].deliveryTime.getHours()")).toInt32(),
             QDateTime::fromSecsSinceEpoch(Noon + 200).toLocalTime().time().hour());
    QCOMPARE(m.property("body").toString(), QStringLiteral("See you at one."));
    // The id is a POLENTRYID object, the form the message commands accept in place of the whole
    // message.
    QVERIFY(m.property("id").isQObject());
    QCOMPARE(m.property("id").toQObject()->metaObject()->className(), "POLENTRYID");

    // Once it is read the next one comes, without a body: its status lacks the body bit.
    run(QStringLiteral("PhoneAPI.markSMSasRead(got[0]); PhoneAPI.firstUnreadSMS(self, answer);"));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("got.length")).toInt32(), 2, 20000);
    QCOMPARE(run(QStringLiteral("got[1].subject")).toString(), QStringLiteral("older"));
    QCOMPARE(run(QStringLiteral("got[1].unsent")).toBool(), true);
    QCOMPARE(run(QStringLiteral("'body' in got[1]")).toBool(), false);

    // Bad arguments are silent; a good call behind them still answers.
    run(QStringLiteral("PhoneAPI.firstUnreadSMS(self); PhoneAPI.firstUnreadSMS(answer, self);"
                       "PhoneAPI.firstUnreadSMS('x', answer);"));
    settle();
    QCOMPARE(run(QStringLiteral("got.length")).toInt32(), 2);
    QVERIFY(MessageBoxes::records().empty());
    // The same well-formed call afterwards still answers, with 3.eml since 2.eml is now read.
    run(QStringLiteral("PhoneAPI.firstUnreadSMS(self, answer);"));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("got.length")).toInt32(), 3, 20000);
    QCOMPARE(run(QStringLiteral("got[2].subject")).toString(), QStringLiteral("older"));
}

void tst_KSPhoneProvider::firstUnreadSMSWhenAllAreRead()
{
    QVERIFY(start());
    QVERIFY(writeMessage("Inbox", "1.eml", sms("a", Noon, MessageFile::MSGFLAG_READ)));
    QVERIFY(writeMessage("Inbox", "2.eml",
                         sms("b", Noon + 1, MessageFile::MSGFLAG_READ | MessageFile::MSGFLAG_FROMME)));
    run(QStringLiteral("var called = []; function count(m) { called.push(m.subject); }"
                       "PhoneAPI.firstUnreadSMS(this, count);"));
    // Both messages are read, so nothing is posted; settle() lets the command finish before the
    // count is checked.
    settle();
    QCOMPARE(run(QStringLiteral("called.length")).toInt32(), 0);

    // The same call answers once there is an unread message, the oldest too.
    QVERIFY(writeMessage("Inbox", "3.eml", sms("unread", Noon - 1)));
    run(QStringLiteral("PhoneAPI.firstUnreadSMS(this, count);"));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("called.join()")).toString(), QStringLiteral("unread"), 20000);
}

void tst_KSPhoneProvider::firstUnreadSMSListsTheInboxOnce()
{
    QVERIFY(start());
    // Every message but the oldest is read: the command passes them all.
    const int count = 30;
    // File names are the index in hex, 1.eml to 1e.eml; only 1.eml, the oldest, is unread, so
    // finding it means passing over the 29 read ones.
    for (int i = 1; i <= count; ++i)
        QVERIFY(writeMessage("Inbox", QString::number(i, 16) + QStringLiteral(".eml"),
                             sms("m" + std::to_string(i), Noon + i,
                                 i == 1 ? DWORD(0) : DWORD(MessageFile::MSGFLAG_READ))));
    // Earlier work is finished before the watch starts, so only opens made by the command below
    // are counted.
    settle();

    // The opens of the inbox and of its files while the command runs.
    const int watcher = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    QVERIFY(watcher >= 0);
    QVERIFY(inotify_add_watch(watcher, QFile::encodeName(messagesPath() + QStringLiteral("/SMS/Inbox")).constData(),
                              IN_OPEN) >= 0);
    run(QStringLiteral("var got = []; PhoneAPI.firstUnreadSMS(this, function(m) { got.push(m.subject); });"));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("got.join()")).toString(), QStringLiteral("m1"), 20000);
    int folderOpens = 0;
    QMap<QString, int> fileOpens;
    // Aligned for inotify_event so records can be read in place from the buffer.
    alignas(inotify_event) char buffer[65536];
    ssize_t n;
    while ((n = ::read(watcher, buffer, sizeof buffer)) > 0) {
        for (char *p = buffer; p < buffer + n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(p);
            // An event without a name is about the watched folder itself, i.e. one listing; named
            // events are opens of files inside it.
            if (e->len == 0)
                ++folderOpens;
            else
                ++fileOpens[QString::fromUtf8(e->name)];
            // Each record is a fixed header followed by len bytes of name, so the next record
            // starts right after them.
            p += sizeof(inotify_event) + e->len;
        }
    }
    ::close(watcher);
    // Listed once; each message read once for the list, the answer once more to be opened.
    QCOMPARE(folderOpens, 1);
    // All 30 files are opened; 1.eml twice (once while listing, once more as the answer), the rest
    // once, 1e.eml being the thirtieth.
    QCOMPARE(fileOpens.size(), count);
    QCOMPARE(fileOpens.value(QStringLiteral("1.eml")), 2);
    QCOMPARE(fileOpens.value(QStringLiteral("2.eml")), 1);
    QCOMPARE(fileOpens.value(QStringLiteral("1e.eml")), 1);
}

void tst_KSPhoneProvider::sameNumberInTwoFolders()
{
    QVERIFY(start());
    QVERIFY(writeMessage("Inbox", "1.eml", sms("first", Noon + 2)));
    QVERIFY(writeMessage("Inbox", "2.eml", sms("second", Noon + 1)));
    // The bin holds its own 1.eml, the same number as the inbox message, so the commands must tell
    // the two apart by folder.
    QVERIFY(writeMessage("Deleted Items", "1.eml", sms("in the bin", Noon + 3)));
    run(QStringLiteral("var got = []; function answer(m) { got.push(m); }"
                       "PhoneAPI.firstUnreadSMS(this, answer);"));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("got.length")).toInt32(), 1, 20000);
    QCOMPARE(run(QStringLiteral("got[0].subject")).toString(), QStringLiteral("first"));

    // Marked read: the inbox's message, not the other one of its number.
    run(QStringLiteral("PhoneAPI.markSMSasRead(got[0]); PhoneAPI.firstUnreadSMS(this, answer);"));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("got.length")).toInt32(), 2, 20000);
    QCOMPARE(run(QStringLiteral("got[1].subject")).toString(), QStringLiteral("second"));
    // Reads the flags as written to disk, not as the provider reports them.
    const auto flags = [](const QString &path) { return MessageFile::parse(fileBytes(path).toStdString()).flags; };
    QCOMPARE(flags(messagePath("Inbox", "1.eml")), DWORD(MessageFile::MSGFLAG_READ));
    QCOMPARE(flags(messagePath("Deleted Items", "1.eml")), DWORD(0));

    // Deleted: it goes to the wastebasket beside the other one, which stays as it was.
    const QByteArray other = fileBytes(messagePath("Deleted Items", "1.eml"));
    run(QStringLiteral("PhoneAPI.deleteSMS(got[0]);"));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(messagePath("Inbox", "1.eml")), 20000);
    QCOMPARE(fileBytes(messagePath("Deleted Items", "1.eml")), other);
    const QStringList bin = QDir(messagesPath() + QStringLiteral("/SMS/Deleted Items")).entryList(QDir::Files);
    // The moved message takes another number, 3 here, rather than overwriting 1.eml; its subject
    // confirms which message it is.
    QCOMPARE(bin, (QStringList{"1.eml", "3.eml"}));
    QVERIFY(fileBytes(messagePath("Deleted Items", "3.eml")).contains("Subject: first\n"));
}

void tst_KSPhoneProvider::markSMSasReadWritesOnce()
{
    QVERIFY(start());
    QVERIFY(writeMessage("Inbox", "1.eml", sms("unread", Noon)));
    run(QStringLiteral("var got = []; PhoneAPI.firstUnreadSMS(this, function(m) { got.push(m); });"));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("got.length")).toInt32(), 1, 20000);

    const QString path = messagePath("Inbox", "1.eml");
    // Inode of the unread file, compared below to tell whether the mark replaced it.
    const ino_t unread = inode(path);
    // The POLENTRYID alone, without the message object, is enough to mark it.
    run(QStringLiteral("PhoneAPI.markSMSasRead(got[0].id);"));
    settle();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The read flag is added as a header line while the subject and the body after the blank line
    // survive unchanged.
    QVERIFY(text.contains("\nX-Message-Flags: read\n"));
    QVERIFY(text.contains("Subject: unread\n"));
    QVERIFY(text.endsWith("\n\nSee you at one."));
    const ino_t read = inode(path);
    QVERIFY(read != unread); // rewritten through a new file

    // Marking a message that is already read writes nothing.
    run(QStringLiteral("PhoneAPI.markSMSasRead(got[0]);"));
    settle();
    // The inode is unchanged, so the second mark left the file alone.
    QCOMPARE(inode(path), read);
}

void tst_KSPhoneProvider::deleteSMSMovesToTheWastebasket()
{
    QVERIFY(start());
    QVERIFY(writeMessage("Inbox", "A.eml", sms("going", Noon)));
    run(QStringLiteral("var got = []; PhoneAPI.firstUnreadSMS(this, function(m) { got.push(m); });"));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("got.length")).toInt32(), 1, 20000);
    run(QStringLiteral("PhoneAPI.deleteSMS(got[0]);"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(messagePath("Deleted Items", "A.eml")), 20000);
    QVERIFY(!QFile::exists(messagePath("Inbox", "A.eml")));

    // Deleting it again moves nothing: it already is in the wastebasket (its own parent),
    // and without a wastebasket nothing moves either.
    run(QStringLiteral("PhoneAPI.deleteSMS(got[0].id);"));
    settle();
    QVERIFY(QFile::exists(messagePath("Deleted Items", "A.eml")));
    // Moved back by hand and the bin removed, so the next delete meets the case without a
    // wastebasket.
    QVERIFY(QFile::rename(messagePath("Deleted Items", "A.eml"), messagePath("Inbox", "A.eml")));
    QVERIFY(QDir(messagesPath() + QStringLiteral("/SMS/Deleted Items")).removeRecursively());
    run(QStringLiteral("PhoneAPI.deleteSMS(got[0].id);"));
    settle();
    QVERIFY(QFile::exists(messagePath("Inbox", "A.eml")));
}

void tst_KSPhoneProvider::messageArguments_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("moved");
    // Only the message object and its own POLENTRYID move the file; another QObject as id, a
    // QObject that is not a POLENTRYID, no id, a number, two arguments or none are all rejected.
    QTest::newRow("the SMS object") << "got[0]" << true;
    QTest::newRow("its POLENTRYID") << "got[0].id" << true;
    QTest::newRow("an object whose id is another QObject") << "{id: w}" << false;
    QTest::newRow("a QObject that is no POLENTRYID") << "w" << false;
    QTest::newRow("an object without id") << "{subject: 'x'}" << false;
    QTest::newRow("a number") << "7" << false;
    QTest::newRow("two arguments") << "got[0], got[0]" << false;
    QTest::newRow("none") << "" << false;
}

void tst_KSPhoneProvider::messageArguments()
{
    QFETCH(QString, argument);
    QFETCH(bool, moved);
    QVERIFY(start());
    QVERIFY(writeMessage("Inbox", "5.eml", sms("m", Noon)));
    run(QStringLiteral("var got = []; PhoneAPI.firstUnreadSMS(this, function(m) { got.push(m); });"));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("got.length")).toInt32(), 1, 20000);
    // The row's text is put inside the call as it stands, so "" yields deleteSMS() and "got[0],
    // got[0]" two arguments.
    run(QStringLiteral("PhoneAPI.deleteSMS(%1);").arg(argument));
    settle();
    QCOMPARE(QFile::exists(messagePath("Deleted Items", "5.eml")), moved);
    QCOMPARE(QFile::exists(messagePath("Inbox", "5.eml")), !moved);
    // Rejected forms are silent: no message box for any of them.
    QVERIFY(MessageBoxes::records().empty());
    // The message itself is what moves it.
    run(QStringLiteral("PhoneAPI.deleteSMS(got[0]);"));
    settle();
    QVERIFY(QFile::exists(messagePath("Deleted Items", "5.eml")));
}

void tst_KSPhoneProvider::openSMS_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("entry");
    // Both accepted forms display message 5 of the inbox; no argument, two or a number switch to
    // the SMS account instead; an object whose id is another QObject logs nothing.
    QTest::newRow("a message") << "got[0]" << "mail.display entryId=M:Inbox/5";
    QTest::newRow("its POLENTRYID") << "got[0].id" << "mail.display entryId=M:Inbox/5";
    QTest::newRow("no argument") << "" << "mail.switchToAccount account=SMS flags=1";
    QTest::newRow("two arguments") << "got[0], got[0]" << "mail.switchToAccount account=SMS flags=1";
    QTest::newRow("a number") << "5" << "mail.switchToAccount account=SMS flags=1";
    QTest::newRow("an object whose id is another QObject") << "{id: w}" << "";
}

void tst_KSPhoneProvider::openSMS()
{
    QFETCH(QString, arguments);
    QFETCH(QString, entry);
    QVERIFY(start());
    QVERIFY(writeMessage("Inbox", "5.eml", sms("m", Noon)));
    run(QStringLiteral("var got = []; PhoneAPI.firstUnreadSMS(this, function(m) { got.push(m); });"));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("got.length")).toInt32(), 1, 20000);
    // Cleared so that only the entries of the openSMS call under test are compared.
    journal.clear();
    run(QStringLiteral("PhoneAPI.openSMS(%1);").arg(arguments));
    settle();
    QCOMPARE(journal.entries(), entry.isEmpty() ? QStringList() : QStringList(entry));
    journal.clear();
    run(QStringLiteral("PhoneAPI.openSMS(got[0]);"));
    settle();
    QCOMPARE(journal.entries(), QStringList(QStringLiteral("mail.display entryId=M:Inbox/5")));
}

void tst_KSPhoneProvider::objectArgumentsReadOnTheGuiThread_data()
{
    QTest::addColumn<QString>("call");   // with `h` an object whose "id" getter gives the message's id
    QTest::addColumn<QString>("effect"); // "display", "read", "moved" or "answered" (the callback ran)
    QTest::addColumn<bool>("throwing");  // the getter throws "boom" instead
    const struct
    {
        const char *name;
        const char *call;
        const char *effect;
    } rows[] = {{"openSMS", "PhoneAPI.openSMS(h)", "display"},
                {"markSMSasRead", "PhoneAPI.markSMSasRead(h)", "read"},
                {"deleteSMS", "PhoneAPI.deleteSMS(h)", "moved"},
                {"firstUnreadSMS", "PhoneAPI.firstUnreadSMS(h, function() { answered = (this === h); })", "answered"}};
    // Every command appears twice, once with the getter returning the id and once with it
    // throwing.
    for (const auto &row : rows) {
        QTest::addRow("%s", row.name) << row.call << row.effect << false;
        QTest::addRow("%s, throwing", row.name) << row.call << row.effect << true;
    }
}

void tst_KSPhoneProvider::objectArgumentsReadOnTheGuiThread()
{
    QFETCH(QString, call);
    QFETCH(QString, effect);
    QFETCH(bool, throwing);
    QVERIFY(start());
    // The probe records the thread of each here() call, made inside the getter, so the test learns
    // whether and where id was read.
    ThreadProbe probe;
    fx.app->SetVariable(QStringLiteral("probe"), fx.app->newQObject(&probe));
    QVERIFY(writeMessage("Inbox", "5.eml", sms("m", Noon)));
    run(QStringLiteral("var got = []; PhoneAPI.firstUnreadSMS(this, function(m) { got.push(m); });"));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("got.length")).toInt32(), 1, 20000);
    journal.clear();

    // From a timer, so that an uncaught exception is shown as every other one.
    run(QStringLiteral("var answered = false, returned = false;"
                       "var h = { get id() { probe.here(); if (%1) throw 'boom'; return got[0].id; } };"
                       "setTimeout(function() { %2; returned = true; }, 0);")
            .arg(throwing ? QStringLiteral("true") : QStringLiteral("false"), call));
    // Waits until the call returned or a box appeared; an uncaught throw leaves the timer function
    // before returned is set.
    QVERIFY(QTest::qWaitFor(
        [this] { return run(QStringLiteral("returned")).toBool() || !MessageBoxes::records().empty(); }, 20000));
    // Lets the commands the call queued finish before their effects are checked.
    settle();
    // Only the firstUnreadSMS row sets answered, and only when the callback runs with h as this.
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("answered")).toBool(), effect == QLatin1String("answered"), 20000);

    // Only the message commands read the object, on the GUI thread; a throw there stops the
    // command and is shown once.
    const bool reads = effect != QLatin1String("answered");
    // A message command reads h.id exactly once, on the GUI thread; firstUnreadSMS never reads it,
    // so the probe stays empty.
    QCOMPARE(probe.threads, QVector<QThread *>(reads ? 1 : 0, QCoreApplication::instance()->thread()).toList());
    const QStringList boxes = ProviderFixture::boxTexts();
    // One box only when a message command's getter threw; firstUnreadSMS never calls the getter,
    // so it never throws there.
    QCOMPARE(boxes.size(), reads && throwing ? 1 : 0);
    if (!boxes.isEmpty())
        QVERIFY2(boxes.at(0).startsWith(QStringLiteral("Script Error: "))
                     && boxes.at(0).contains(QStringLiteral("boom")),
                 qPrintable(boxes.at(0)));
    // The command went through in every row except a message command whose getter threw; then, and
    // only then, its one effect is seen.
    const bool done = !(reads && throwing);
    QCOMPARE(journal.entries().contains(QStringLiteral("mail.display entryId=M:Inbox/5")),
             done && effect == QLatin1String("display"));
    QCOMPARE(fileBytes(messagePath("Inbox", "5.eml")).contains("\nX-Message-Flags: read\n"),
             done && effect == QLatin1String("read"));
    QCOMPARE(QFile::exists(messagePath("Deleted Items", "5.eml")), done && effect == QLatin1String("moved"));
}

void tst_KSPhoneProvider::throwingGetterAmongHostileCalls()
{
    // Hostile calls of every command, then a message argument whose getter throws, again
    // and again: the engine and the provider stay whole and the message stays unread.
    QVERIFY(start());
    QVERIFY(writeMessage("Inbox", "5.eml", sms("m", Noon)));
    run(QStringLiteral("var got = []; PhoneAPI.firstUnreadSMS(this, function(m) { got.push(m); });"));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("got.length")).toInt32(), 1, 20000);
    // Per round only markSMSasRead(bad) and deleteSMS(bad) throw back to the script, so 200 rounds
    // count 400; the deleteSMS with a working id getter moves the message to the bin on the first
    // round and finds it already there after that.
    run(QStringLiteral("var caught = 0;"
                       "var bad = { get id() { throw 'boom'; }, toString: function() { throw 'boom'; } };"
                       "for (var i = 0; i < 200; ++i) {"
                       "  PhoneAPI.firstUnreadSMS(bad, bad); PhoneAPI.registerMAPIEvent(bad, bad, bad);"
                       "  PhoneAPI.unregisterMAPIEvent(bad, bad); PhoneAPI.call(bad); PhoneAPI.composeSMS(bad);"
                       "  PhoneAPI.openCallLog(bad);"
                       "  try { PhoneAPI.markSMSasRead(bad); } catch (e) { ++caught; }"
                       "  try { PhoneAPI.deleteSMS({ get id() { return got[0].id; }, x: bad }); } catch (e) {}"
                       "  try { PhoneAPI.deleteSMS(bad); } catch (e) { ++caught; }"
                       "}"));
    settle();
    QCOMPARE(run(QStringLiteral("caught")).toInt32(), 400);
    // The engine still evaluates plain script after all the throws.
    QCOMPARE(run(QStringLiteral("6 * 7")).toInt32(), 42);
    // The message, now in the bin, must still be unread: no throwing argument marked it.
    QVERIFY(!fileBytes(messagePath("Deleted Items", "5.eml")).contains("\nX-Message-Flags: read\n"));
    QVERIFY(MessageBoxes::records().empty());
}

void tst_KSPhoneProvider::callLogFilter_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("filter");
    // Only the exact lower-case words map to a filter; other words, a capitalised word, no
    // argument or a number all give filter 0.
    QTest::newRow("missed") << "'missed'" << "1";
    QTest::newRow("iconmig") << "'iconmig'" << "2";
    QTest::newRow("outgoing") << "'outgoing'" << "3";
    QTest::newRow("Missed") << "'Missed'" << "0";
    QTest::newRow("incoming") << "'incoming'" << "0";
    QTest::newRow("no filter") << "" << "0";
    QTest::newRow("a number") << "1" << "0";
}

void tst_KSPhoneProvider::callLogFilter()
{
    QFETCH(QString, arguments);
    QFETCH(QString, filter);
    QVERIFY(start());
    run(QStringLiteral("PhoneAPI.openCallLog(%1);").arg(arguments));
    settle();
    // Exactly one journal entry per openCallLog call, whatever the argument.
    QCOMPARE(journal.entries(), QStringList(QStringLiteral("phone.callLog filter=") + filter));
}

void tst_KSPhoneProvider::callAndCompose()
{
    QVERIFY(start());
    // Only string arguments reach the journal; a number, no argument or an object produce no
    // entry.
    run(QStringLiteral("PhoneAPI.call('+49 170 12345'); PhoneAPI.call(12345); PhoneAPI.call();"
                       "PhoneAPI.composeSMS('+4917012345'); PhoneAPI.composeSMS({});"));
    settle();
    QCOMPARE(journal.entries(), QStringList({"phone.call destination=+49 170 12345",
                                             "mail.compose to=+4917012345 account=SMS"}));
}

void tst_KSPhoneProvider::withoutSmsStore()
{
    // The root holds a Mail store but no SMS folder.
    QVERIFY(QDir().mkpath(messagesPath() + QStringLiteral("/Mail/Inbox")));
    QVERIFY(start());
    // Starting the provider must not create the missing SMS folder.
    QVERIFY(!QDir(messagesPath() + QStringLiteral("/SMS")).exists());
    run(QStringLiteral("var called = 0; PhoneAPI.firstUnreadSMS(this, function() { ++called; });"
                       "PhoneAPI.registerMAPIEvent(w, logged, 'created');"));
    settle();
    QCOMPARE(run(QStringLiteral("called")).toInt32(), 0);
    // Registering for events advised neither the missing SMS store nor the Mail store.
    QCOMPARE(MessageStore::advisedEvents("SMS"), DWORD(0));
    QCOMPARE(MessageStore::advisedEvents("Mail"), DWORD(0));
    QVERIFY(MessageBoxes::records().empty());

    // The store commands do nothing; calls, the compose screen and the call log work.
    journal.clear();
    // openSMS here leaves no entry at all, while the three commands that don't use the store log
    // as usual.
    run(QStringLiteral("PhoneAPI.openSMS(); PhoneAPI.call('1'); PhoneAPI.composeSMS('2'); PhoneAPI.openCallLog('missed');"));
    settle();
    QCOMPARE(journal.entries(), QStringList({"phone.call destination=1", "mail.compose to=2 account=SMS",
                                             "phone.callLog filter=1"}));
}

void tst_KSPhoneProvider::logonFailure()
{
    // A file where the messages folder should be: no session, one box, no store.
    QVERIFY(QDir().mkpath(QString::fromStdString(DeviceFolder::path())));
    QFile blocker(messagesPath());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(start());
    // The failed logon shows this one box during start-up.
    QCOMPARE(ProviderFixture::boxTexts(), QStringList(QStringLiteral("Phone Provider Error: Could not create MAPI session.")));
    run(QStringLiteral("var called = 0; PhoneAPI.firstUnreadSMS(this, function() { ++called; });"
                       "PhoneAPI.registerMAPIEvent(w, logged, 'created');"));
    settle();
    QCOMPARE(run(QStringLiteral("called")).toInt32(), 0);
    QCOMPARE(MessageStore::advisedEvents("SMS"), DWORD(0));
    // Still one box in total: the later commands add none.
    QCOMPARE(MessageBoxes::records().size(), size_t(1));
}

void tst_KSPhoneProvider::eventsMask_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<uint>("mask");
    QTest::addColumn<QString>("box");

    // Masks are compared as raw values; words may be separated by spaces, commas, semicolons or
    // bars, a capitalised word is rejected, the store is checked before the mask, a non-string
    // store counts as SMS, and a non-string mask is ignored without a box.
    QTest::newRow("created and deleted") << "'created deleted'" << 0xCu << "";
    QTest::newRow("any separators") << "'moved,copied;criticalError|modified'" << 0x71u << "";
    QTest::newRow("capitalised word") << "'Created'" << 0u << "Error: Invalid events mask.";
    QTest::newRow("store SMS") << "'created', 'SMS'" << 0x4u << "";
    QTest::newRow("store sms") << "'created', 'sms'" << 0u << "Error: Only SMS store is supported for now.";
    QTest::newRow("store checked before mask") << "'Created', 'Mail'" << 0u
                                               << "Error: Only SMS store is supported for now.";
    QTest::newRow("store not a string") << "'created', 5" << 0x4u << "";
    QTest::newRow("events not a string") << "5" << 0u << "";
}

void tst_KSPhoneProvider::eventsMask()
{
    QFETCH(QString, arguments);
    QFETCH(uint, mask);
    QFETCH(QString, box);
    QVERIFY(start());
    run(QStringLiteral("PhoneAPI.registerMAPIEvent(w, logged, %1);").arg(arguments));
    settle();
    QCOMPARE(uint(MessageStore::advisedEvents("SMS")), mask);
    QCOMPARE(ProviderFixture::boxTexts(), box.isEmpty() ? QStringList() : QStringList(box));
    // The second registration adds fnevObjectCopied to whatever the first left, which is 0 for
    // rejected rows.
    run(QStringLiteral("PhoneAPI.registerMAPIEvent(w, logged, 'copied');"));
    settle();
    QCOMPARE(uint(MessageStore::advisedEvents("SMS")), mask | MessageStore::fnevObjectCopied);
}

void tst_KSPhoneProvider::countersKeepAndWidenTheAdvise()
{
    QVERIFY(start());
    // Two registrations of created and one unregister leave the advise in place: a count per kind
    // keeps it while one registration is left.
    run(QStringLiteral("PhoneAPI.registerMAPIEvent(w, logged, 'created');"
                       "PhoneAPI.registerMAPIEvent(w, logged, 'created');"
                       "PhoneAPI.unregisterMAPIEvent(w, 'created');"));
    settle();
    QCOMPARE(MessageStore::advisedEvents("SMS"), DWORD(MessageStore::fnevObjectCreated));

    run(QStringLiteral("PhoneAPI.registerMAPIEvent(w, logged, 'deleted');"));
    settle();
    QCOMPARE(MessageStore::advisedEvents("SMS"), DWORD(MessageStore::fnevObjectCreated | MessageStore::fnevObjectDeleted));

    // The last registration of a kind narrows the advise; the last of all ends it.
    run(QStringLiteral("PhoneAPI.unregisterMAPIEvent(w, 'created');"));
    settle();
    QCOMPARE(MessageStore::advisedEvents("SMS"), DWORD(MessageStore::fnevObjectDeleted));
    // The store name may be given here too.
    run(QStringLiteral("PhoneAPI.unregisterMAPIEvent(w, 'deleted', 'SMS');"));
    settle();
    QCOMPARE(MessageStore::advisedEvents("SMS"), DWORD(0));
    QVERIFY(MessageBoxes::records().empty());
}

void tst_KSPhoneProvider::createdAndDeletedEvents()
{
    QVERIFY(start());
    run(QStringLiteral("PhoneAPI.registerMAPIEvent(w, logged, 'created deleted');"));
    settle();
    // Written after the registration has settled, so its arrival is reported as a created event.
    QVERIFY(writeMessage("Inbox", "7.eml", sms("hello", Noon, 0, 0x10000000)));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("log.join(' ')")).toString(), QStringLiteral("created:false:hello:3"),
                              20000);
    // The created event's message carries the body and sender, like a firstUnreadSMS answer.
    QCOMPARE(run(QStringLiteral("last[1].body")).toString(), QStringLiteral("See you at one."));
    QCOMPARE(run(QStringLiteral("last[1].senderName")).toString(), QStringLiteral("Anna Berg"));
    QVERIFY(run(QStringLiteral("last[1].id")).isQObject());

    // The deleted event has four arguments: an empty message object, and the id in the fourth.
    QVERIFY(QFile::remove(messagePath("Inbox", "7.eml")));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("log.length")).toInt32(), 2, 20000);
    QCOMPARE(run(QStringLiteral("log[1]")).toString(), QStringLiteral("deleted:false:-:4"));
    QCOMPARE(run(QStringLiteral("Object.keys(last[1]).length")).toInt32(), 0);
    const QScriptValue id = run(QStringLiteral("last[3].id"));
    QVERIFY(id.isQObject());
    QCOMPARE(id.toQObject()->metaObject()->className(), "POLENTRYID");
}

void tst_KSPhoneProvider::modifiedEvent()
{
    QVERIFY(start());
    QVERIFY(writeMessage("Inbox", "4.eml", sms("to be read", Noon)));
    run(QStringLiteral("PhoneAPI.registerMAPIEvent(w, logged, 'modified created');"
                       "var got = []; PhoneAPI.firstUnreadSMS(this, function(m) { got.push(m); });"));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("got.length")).toInt32(), 1, 20000);
    QCOMPARE(run(QStringLiteral("got[0].read")).toBool(), false);
    // Marking read rewrites the file, which is reported as one modified event whose message is
    // already read.
    run(QStringLiteral("PhoneAPI.markSMSasRead(got[0]);"));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("log.join(' ')")).toString(),
                              QStringLiteral("modified:false:to be read:3"), 20000);
    QCOMPARE(run(QStringLiteral("last[1].read")).toBool(), true);
    QVERIFY(run(QStringLiteral("last[1].id")).isQObject());
    // Its id names the same message: marking it read again writes nothing more, and the
    // next changes are the marker's.
    run(QStringLiteral("PhoneAPI.markSMSasRead(last[1]);"));
    QVERIFY(writeMessage("Inbox", "5.eml", sms("marker", Noon)));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("log.length")).toInt32(), 2, 20000);
    run(QStringLiteral("PhoneAPI.firstUnreadSMS(this, function(m) { got.push(m); });"));
    // The marker is now the only unread message, so it is the answer.
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("got.length")).toInt32(), 2, 20000);
    run(QStringLiteral("PhoneAPI.markSMSasRead(got[1]);"));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("log.length")).toInt32(), 3, 20000);
    QCOMPARE(run(QStringLiteral("log.join(' ')")).toString(),
             QStringLiteral("modified:false:to be read:3 created:false:marker:3 modified:false:marker:3"));
}

void tst_KSPhoneProvider::batchRaisesOneEvent()
{
    QVERIFY(start());
    QVERIFY(writeMessage("Inbox", "1.eml", sms("one", Noon)));
    QVERIFY(writeMessage("Inbox", "2.eml", sms("two", Noon + 1)));
    run(QStringLiteral("PhoneAPI.registerMAPIEvent(w, logged, 'moved created');"));
    settle();

    // Both moves reach the sink in one notification call.
    MessageSession session;
    QVERIFY(session.logon());
    std::unique_ptr<MessageStore> store = session.openStore("S:SMS");
    QVERIFY(store);
    QVERIFY(store->moveMessages("F:Inbox", {"M:Inbox/1", "M:Inbox/2"}, "F:Sent Items"));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("log.length")).toInt32(), 1, 20000);
    // Only the start is checked; the rest of the log line depends on the notification's contents.
    QVERIFY(run(QStringLiteral("log[0]")).toString().startsWith(QStringLiteral("moved:false:")));

    // A later change is reported after it, and nothing else came in between.
    QVERIFY(writeMessage("Inbox", "3.eml", sms("marker", Noon + 2)));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("log.length")).toInt32(), 2, 20000);
    QCOMPARE(run(QStringLiteral("log[1]")).toString(), QStringLiteral("created:false:marker:3"));
}

void tst_KSPhoneProvider::folderNotificationRaisesNothing()
{
    QVERIFY(start());
    run(QStringLiteral("PhoneAPI.registerMAPIEvent(w, logged, 'created deleted');"));
    settle();
    // The folder may be reported alone or with the marker message; in one call the
    // message comes first, so the marker's event is raised either way.
    QVERIFY(QDir().mkpath(messagesPath() + QStringLiteral("/SMS/Archive")));
    QVERIFY(writeMessage("Inbox", "9.eml", sms("marker", Noon)));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("log.length")).toInt32(), 1, 20000);
    QCOMPARE(run(QStringLiteral("log[0]")).toString(), QStringLiteral("created:false:marker:3"));
}

void tst_KSPhoneProvider::criticalErrorEvent()
{
    QVERIFY(start());
    run(QStringLiteral("var errors = [];"
                       "PhoneAPI.registerMAPIEvent(w, function(text) { errors.push(arguments.length + ':' + text); },"
                       "                           'criticalError');"));
    settle();
    // Removing the whole SMS folder raises criticalError with a single argument, a text ending "
    // is gone.".
    QVERIFY(QDir(messagesPath() + QStringLiteral("/SMS")).removeRecursively());
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("errors.length")).toInt32(), 1, 20000);
    const QString error = run(QStringLiteral("errors[0]")).toString();
    QVERIFY2(error.startsWith(QStringLiteral("1:")) && error.endsWith(QStringLiteral(" is gone.")), qPrintable(error));
}

void tst_KSPhoneProvider::noEventAfterUnload()
{
    QVERIFY(start());
    run(QStringLiteral("PhoneAPI.registerMAPIEvent(w, logged, 'created');"));
    settle();
    QCOMPARE(MessageStore::advisedEvents("SMS"), DWORD(MessageStore::fnevObjectCreated));

    // A watcher of the test's own sees the change; the provider's notifier may have handed
    // its event to the GUI thread by then, but the GUI thread runs nothing until Unload.
    MessageSession session;
    QVERIFY(session.logon());
    std::unique_ptr<MessageStore> store = session.openStore("S:SMS");
    QVERIFY(store);
    std::atomic<int> seen{0};
    // The test's own advise on the same store counts notifications off the GUI thread, hence the
    // atomic.
    QVERIFY(store->advise(MessageStore::fnevObjectCreated, [&](const std::vector<MessageStore::Notification> &) { ++seen; }));
    QVERIFY(writeMessage("Inbox", "1.eml", sms("late", Noon)));
    // Polls without running the event loop, so anything the provider posted stays pending until
    // after Unload.
    for (int i = 0; i < 20000 && seen == 0; ++i)
        QThread::msleep(1);
    QCOMPARE(seen.load(), 1);

    IProvider *provider = fx.app->getProvider(QStringLiteral("PhoneAPI"));
    QVERIFY(provider);
    // Unload takes back the provider's advise; what remains is the test's own.
    provider->Unload();
    QCOMPARE(MessageStore::advisedEvents("SMS"), DWORD(MessageStore::fnevObjectCreated)); // the test's own
    // Runs whatever was posted before the unload; the provider must no longer deliver it.
    settle();
    QVERIFY(writeMessage("Inbox", "2.eml", sms("later", Noon)));
    // The test's watcher sees the later write, so the store still reports changes while the
    // provider stays silent.
    QTRY_COMPARE_WITH_TIMEOUT(seen.load(), 2, 20000);
    settle();
    // Neither the event pending at unload nor the later one reached the script.
    QCOMPARE(run(QStringLiteral("log.length")).toInt32(), 0);
}

QTEST_MAIN(tst_KSPhoneProvider)
#include "tst_KSPhoneProvider.moc"

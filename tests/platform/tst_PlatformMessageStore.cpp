// The message stores: the message file format, the default stores made at logon, the
// store operations, and the notifier that reports changes made through the store or by
// anyone else writing the files. Notifications are waited for with QTRY_*; no test
// asserts how soon they come, and a test that expects nothing waits for a later marker
// change instead of for a time.

#include "DeviceFolder.h"
#include "FifoTrap.h"
#include "MessageFile.h"
#include "MessageSession.h"
#include "MessageStore.h"
#include "MessageStoreScan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtTest>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using N = MessageStore::Notification;

namespace {

// Root of all message stores, taken from MessageSession::folderPath(); init() deletes the device
// folder before each test, so every test begins without it.
QString messagesPath()
{
    return QString::fromStdString(MessageSession::folderPath());
}

// Builds the path of a file inside a folder of the SMS store only, e.g. ("Deleted Items", "1.eml")
// gives messagesPath() + "/SMS/Deleted Items/1.eml"; the folder is not checked or created here.
QString messagePath(const QString &folder, const QString &file)
{
    return messagesPath() + QStringLiteral("/SMS/") + folder + QLatin1Char('/') + file;
}

// Builds a message with a fixed sender and body, so tests differ only in subject, delivery time
// and flags; the flags default to none.
MessageFile message(const std::string &subject, std::int64_t time, DWORD flags = 0)
{
    MessageFile m;
    m.subject = subject;
    m.senderName = "Anna";
    m.senderAddress = "+4917012345";
    m.deliveryTime = time;
    m.flags = flags;
    m.body = "Hello";
    return m;
}

// Writes a message file the way another program should: under another name, then
// renamed into place.
bool writeMessage(const QString &folder, const QString &file, const MessageFile &m)
{
    // Returns false if the file cannot be opened or if commit() cannot put it in place; a failed
    // commit leaves no partly written file under the final name.
    QSaveFile f(messagePath(folder, file));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QByteArray::fromStdString(m.format()));
    return f.commit();
}

// Keeps the rows' order, so comparing the result with a list also checks how contents() sorted the
// rows.
QStringList idsOf(const std::vector<MessageStore::ContentsRow> &rows)
{
    QStringList ids;
    for (const MessageStore::ContentsRow &row : rows)
        ids << QString::fromStdString(row.entryId);
    return ids;
}

// Collects the notification calls of one advise.
struct Recorder
{
    // Guards calls between the sink, which the store invokes, and the test's own reads of count(),
    // call() and all(), which can overlap with it.
    std::mutex mutex;
    std::vector<std::vector<N>> calls;

    // The lambda captures this, so the Recorder has to stay alive for as long as the store may
    // still call the sink.
    MessageStore::Sink sink()
    {
        return [this](const std::vector<N> &n) {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back(n);
        };
    }
    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(calls.size());
    }
    // Returns a copy taken under the lock; at() throws if fewer than i + 1 calls have been
    // recorded.
    std::vector<N> call(int i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.at(static_cast<size_t>(i));
    }
    // Every notification so far as "kind type id parent [oldParent]".
    QStringList all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QStringList out;
        for (const auto &c : calls) {
            for (const N &n : c)
                out << describe(n);
        }
        return out;
    }
    // For example, a move out of Inbox into Sent Items reads "32 5 M:Sent Items/1 F:Sent Items
    // F:Inbox"; the old parent is appended only when it is set.
    static QString describe(const N &n)
    {
        QString text = QStringLiteral("%1 %2 %3 %4").arg(n.eventType).arg(n.objectType)
                           .arg(QString::fromStdString(n.entryId), QString::fromStdString(n.parentId));
        if (!n.oldParentId.empty())
            text += QLatin1Char(' ') + QString::fromStdString(n.oldParentId);
        return text;
    }
};

// A scan of the SMS store during which another program moves the message "1.eml": each
// time the scan has read the folder "Inbox", before it reads the next one, the message
// moves from one folder to the other, `times` times at the most.
class MovingScan : public MessageStoreScan
{
public:
    MovingScan(const std::string &storePath, const QString &from, const QString &to, int times)
        : MessageStoreScan(storePath), from(from), to(to), times(times)
    {
    }

    int readings = 0;    // readings of "Inbox"
    int moves = 0;       // moves made
    bool failed = false; // a move could not be made

protected:
    // Only readings of Inbox count or move anything. Because the folders are read in name order, a
    // move made here lands between the reading of Inbox and the reading of Sent Items.
    void folderRead(const std::string &folder) override
    {
        if (folder != "Inbox")
            return;
        ++readings;
        // Once `times` moves have been made, later readings only add to the count.
        if (moves == times)
            return;
        const QString file = QStringLiteral("1.eml");
        // Once failed is set it stays set, so a later successful rename cannot hide an earlier
        // failure.
        failed = failed || !QFile::rename(messagePath(from, file), messagePath(to, file));
        // The next move goes back the other way, so with INT_MAX the message keeps moving between
        // the two folders on every reading.
        std::swap(from, to);
        ++moves;
    }

private:
    QString from;
    QString to;
    int times;
};

} // namespace

class tst_PlatformMessageStore : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void messageFileRoundTrip_data();
    void messageFileRoundTrip();
    void messageFileWrittenByHand();
    void withFlagsKeepsTheRest();

    void logonMakesTheDefaultStores();
    void logonFailsWhenTheFolderCannotBeMade();
    void storeOperations();
    void sameNumberInTwoFolders();
    void onlyRegularMessageFilesWithinTheBound();
    void idsAreLookedUpNeverUsedAsPaths();

    void notificationsForChangesOnDisk();
    void movesThroughTheStoreComeInOneCall();
    void aMoveDuringAScanIsOneMove_data();
    void aMoveDuringAScanIsOneMove();
    void aStoreChangingUnderEveryReadingIsScannedAllTheSame();
    void maskFiltersNotifications();
    void vanishedStoreIsACriticalError();
    void unadviseWaitsForARunningSink();

private:
    // Returns null when logon fails. Otherwise it opens the SMS store by its id through the member
    // session, which stays logged on afterwards.
    std::unique_ptr<MessageStore> openSms();
    MessageSession session;
};

void tst_PlatformMessageStore::init()
{
    // Clears every store from the previous test. Without this, the messages and the folders made
    // by earlier tests would show up in contents and in the notifications.
    QDir(QString::fromStdString(DeviceFolder::path())).removeRecursively();
    DeviceFolder::reset();
    // The result is ignored: the session may already be logged off, and each test logs on itself
    // when it needs to.
    session.logoff();
}

std::unique_ptr<MessageStore> tst_PlatformMessageStore::openSms()
{
    if (!session.logon())
        return nullptr;
    return session.openStore("S:SMS");
}

void tst_PlatformMessageStore::messageFileRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<uint>("status");
    QTest::addColumn<QString>("body");

    // Flags 0x1 keep all their bits through the round trip, since 0x1 & 0x2b is 0x1, and the
    // status is kept in full.
    QTest::newRow("plain") << "Anna Berg" << "+4917012345" << "Lunch?" << qint64(1797244200) << 0x1u
                           << 0x10000000u << "See you at one.\n";
    QTest::newRow("quotes and backslash in the name")
        << "Dr. \"B\\C\" Day" << "b@example.org" << "x" << qint64(0) << 0x2bu << 0u << "";
    // The subject "two\nlines" has to come back as "two lines". The body's CRLF and the UTF-8 text
    // have to survive unchanged, and a status of 0xFFFFFFFF has to keep every bit.
    QTest::newRow("utf-8 and line breaks in a header")
        << QString::fromUtf8("Jürgen") << "1" << "two\nlines" << qint64(86399) << 0x28u << 0xFFFFFFFFu
        << QString::fromUtf8("Grüße\r\nzweite Zeile");
    // An empty sender name and an empty subject must still parse as empty, and the blank line
    // inside the body must not end the body early.
    QTest::newRow("no sender name") << "" << "12345" << "" << qint64(4102444800) << 0u << 0x1u << "a\n\nb";
}

void tst_PlatformMessageStore::messageFileRoundTrip()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QString, subject);
    QFETCH(qint64, time);
    QFETCH(uint, flags);
    QFETCH(uint, status);
    QFETCH(QString, body);

    MessageFile m;
    m.senderName = name.toStdString();
    m.senderAddress = address.toStdString();
    m.subject = subject.toStdString();
    m.deliveryTime = time;
    m.flags = flags;
    m.status = status;
    m.body = body.toStdString();
    // Formats the message and parses the text again. Every field below is compared with what went
    // in, apart from the rules the comments name.
    const MessageFile back = MessageFile::parse(m.format());
    QCOMPARE(QString::fromStdString(back.senderName), name);
    QCOMPARE(QString::fromStdString(back.senderAddress), address);
    // A header is one line: a line break in it becomes a blank.
    QCOMPARE(QString::fromStdString(back.subject), QString(subject).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    QCOMPARE(back.deliveryTime, time);
    // Only the bits in 0x2b come back from the flags header. For example, 0x2b and 0x28 survive
    // whole, and 0x1 stays 0x1.
    QCOMPARE(uint(back.flags), flags & 0x2bu);
    QCOMPARE(uint(back.status), status);
    QCOMPARE(QString::fromStdString(back.body), body);
}

void tst_PlatformMessageStore::messageFileWrittenByHand()
{
    // Lowercase "from:" is accepted. "Name <address>" is split into the name and the address, and
    // a line that starts with blanks continues the header above it.
    const MessageFile m = MessageFile::parse("from: Bob Smith <bob@example.org>\r\n"
                                             "Subject: first part\r\n"
                                             "  and the folded rest\r\n"
                                             "Date: 14 Dec 2026 13:30 +0100\r\n"
                                             "X-Message-Flags: fromMe, bogus unsent\r\n"
                                             "X-Message-Status: 0x10000000\r\n"
                                             "X-Other: kept out\r\n"
                                             "\r\n"
                                             "Body\r\n");
    QCOMPARE(QString::fromStdString(m.senderName), QStringLiteral("Bob Smith"));
    QCOMPARE(QString::fromStdString(m.senderAddress), QStringLiteral("bob@example.org"));
    QCOMPARE(QString::fromStdString(m.subject), QStringLiteral("first part and the folded rest"));
    // The +0100 offset is subtracted, so 13:30 local time is stored as 12:30 UTC in seconds since
    // the epoch.
    QCOMPARE(m.deliveryTime, QDateTime(QDate(2026, 12, 14), QTime(12, 30), Qt::UTC).toSecsSinceEpoch());
    // Commas and spaces both separate flag words, and the unknown word "bogus" is skipped instead
    // of failing the parse.
    QCOMPARE(m.flags, DWORD(MessageFile::MSGFLAG_FROMME | MessageFile::MSGFLAG_UNSENT));
    QCOMPARE(m.status, DWORD(0x10000000));
    QCOMPARE(QString::fromStdString(m.body), QStringLiteral("Body\r\n"));

    // Unreadable fields stay empty; nothing fails.
    const MessageFile bad = MessageFile::parse("Date: yesterday\nX-Message-Status: zz\nFrom: just@address\n");
    // A date that cannot be read leaves the time at 0, and a status that is not hex leaves it at
    // 0.
    QCOMPARE(bad.deliveryTime, std::int64_t(0));
    QCOMPARE(bad.status, DWORD(0));
    QCOMPARE(QString::fromStdString(bad.senderAddress), QStringLiteral("just@address"));
    // Without the blank line that ends the headers, nothing counts as body. A From value without
    // angle brackets is taken whole as the address.
    QVERIFY(bad.body.empty());
}

void tst_PlatformMessageStore::withFlagsKeepsTheRest()
{
    // The old flags header and its folded line "  fromMe" are replaced as a unit. The
    // X-Message-Flags line after the blank line is body text and stays untouched.
    const std::string text = "From: <1>\nX-Message-Flags: unsent\n  fromMe\nX-Keep: yes\n\nbody\nX-Message-Flags: no\n";
    // Flags 0x1 are written out as the single word "read".
    QCOMPARE(QString::fromStdString(MessageFile::withFlags(text, MessageFile::MSGFLAG_READ)),
             QStringLiteral("From: <1>\nX-Message-Flags: read\nX-Keep: yes\n\nbody\nX-Message-Flags: no\n"));
    // A second flags header would override the new one: it goes.
    QCOMPARE(QString::fromStdString(MessageFile::withFlags("X-Message-Flags: fromMe\nA: b\nX-Message-Flags: unsent\n\n", 0x1)),
             QStringLiteral("X-Message-Flags: read\nA: b\n\n"));
    // Without the header it is added last in the header block.
    QCOMPARE(QString::fromStdString(MessageFile::withFlags("Subject: s\n\nb", 0x21)),
             QStringLiteral("Subject: s\nX-Message-Flags: read fromMe\n\nb"));
    // Text that has no blank line gets the new header and then "\n\n", so an empty body follows.
    QCOMPARE(QString::fromStdString(MessageFile::withFlags("Subject: s", 0x1)),
             QStringLiteral("Subject: s\nX-Message-Flags: read\n\n"));
}

void tst_PlatformMessageStore::logonMakesTheDefaultStores()
{
    // What a logon killed while making the stores left: gone at the next logon.
    const QString left = messagesPath() + QStringLiteral(".tmpKiLd12");
    // The leftover sits next to the messages folder and has "tmp" in its name. After logon,
    // neither it nor any other *tmp* entry may remain.
    QVERIFY(QDir().mkpath(left + QStringLiteral("/SMS/Inbox")));
    std::vector<MessageSession::StoreRow> rows;
    // Before logon, storesTable() fails and leaves rows unused.
    QVERIFY(!session.storesTable(rows));
    QVERIFY(session.logon());
    QVERIFY(!QFileInfo::exists(left));
    QStringList folders = QDir(messagesPath() + QStringLiteral("/SMS")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    folders.sort();
    // Logon created exactly these four folders in the SMS store, listed here after sorting.
    QCOMPARE(folders, QStringList({"Deleted Items", "Drafts", "Inbox", "Sent Items"}));
    QVERIFY(QDir(messagesPath()).entryList(QStringList() << QStringLiteral("*tmp*"), QDir::AllEntries).isEmpty());

    // A store a person made is listed too; an existing folder is left as it is.
    QVERIFY(QDir().mkpath(messagesPath() + QStringLiteral("/Mail/Inbox")));
    // Drafts is removed to check that the next logon leaves the existing SMS store as it finds it.
    QVERIFY(QDir(messagesPath() + QStringLiteral("/SMS/Drafts")).removeRecursively());
    QVERIFY(session.logoff());
    // Logoff succeeds only while logged on, so a second logoff in a row fails.
    QVERIFY(!session.logoff());
    QVERIFY(session.logon());
    QVERIFY(!QDir(messagesPath() + QStringLiteral("/SMS/Drafts")).exists());
    QVERIFY(session.storesTable(rows));
    // Both stores are listed, the one a person made as well as SMS, sorted by name: Mail comes
    // before SMS.
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(QString::fromStdString(rows[0].displayName), QStringLiteral("Mail"));
    QCOMPARE(QString::fromStdString(rows[1].displayName), QStringLiteral("SMS"));

    // Opening by the entryId from storesTable gives the same store, with the same name and id.
    std::unique_ptr<MessageStore> store = session.openStore(rows[1].entryId);
    QVERIFY(store);
    QCOMPARE(QString::fromStdString(store->displayName()), QStringLiteral("SMS"));
    QCOMPARE(store->entryId(), rows[1].entryId);
    QVERIFY(!session.openStore("S:Nothing"));
    // A store id is looked up among the listed stores, so "../SMS" does not reach the SMS folder
    // through its path.
    QVERIFY(!session.openStore("S:../SMS"));
}

void tst_PlatformMessageStore::logonFailsWhenTheFolderCannotBeMade()
{
    QVERIFY(QDir().mkpath(QString::fromStdString(DeviceFolder::path())));
    // A regular file put where the messages folder belongs means logon cannot create the folder,
    // and it has to fail without counting as logged on.
    QFile blocker(messagesPath());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!session.logon());
    QVERIFY(!session.loggedOn());
    std::vector<MessageSession::StoreRow> rows;
    QVERIFY(!session.storesTable(rows));
}

void tst_PlatformMessageStore::storeOperations()
{
    std::unique_ptr<MessageStore> store = openSms();
    QVERIFY(store);
    // The receive folder and the wastebasket are folder ids of the form "F:<folder name>".
    const std::string inbox = store->receiveFolder();
    const std::string bin = store->wastebasket();
    QCOMPARE(QString::fromStdString(inbox), QStringLiteral("F:Inbox"));
    QCOMPARE(QString::fromStdString(bin), QStringLiteral("F:Deleted Items"));
    QVERIFY(writeMessage("Inbox", "1.eml", message("old", 1000)));
    QVERIFY(writeMessage("Inbox", "a.eml", message("newest", 3000)));
    QVERIFY(writeMessage("Inbox", "02.eml", message("middle", 2000)));
    // notes.eml has a name that is not a hex number, so contents() leaves it out even though its
    // time, 9000, is the largest.
    QVERIFY(writeMessage("Inbox", "notes.eml", message("not a message", 9000)));
    QVERIFY(writeMessage("Drafts", "5.eml", message("draft", 5000)));

    std::vector<MessageStore::ContentsRow> rows;
    QVERIFY(store->contents(inbox, true, rows));
    // With true the rows are sorted newest first by delivery time (3000, 2000, 1000); with false,
    // below, they come oldest first.
    QCOMPARE(idsOf(rows), QStringList({"M:Inbox/a", "M:Inbox/02", "M:Inbox/1"}));
    QCOMPARE(rows[0].deliveryTime, std::int64_t(3000));
    QVERIFY(store->contents(inbox, false, rows));
    QCOMPARE(idsOf(rows), QStringList({"M:Inbox/1", "M:Inbox/02", "M:Inbox/a"}));
    // An unknown folder makes contents() fail.
    QVERIFY(!store->contents("F:Nowhere", true, rows));

    MessageFile m;
    QVERIFY(store->readMessage("M:Inbox/02", m));
    QCOMPARE(QString::fromStdString(m.subject), QStringLiteral("middle"));
    QVERIFY(store->readMessage(inbox, "M:Inbox/a", m));
    // The id carries the number as the file is named, "a", so the uppercase "A" does not match in
    // a full id.
    QVERIFY(!store->readMessage(inbox, "M:Inbox/A", m)); // the file's own name
    QVERIFY(!store->readMessage(inbox, "M:Drafts/5", m)); // not in that folder
    std::string parent;
    QVERIFY(store->parentFolder("M:Drafts/5", parent));
    QCOMPARE(QString::fromStdString(parent), QStringLiteral("F:Drafts"));
    QVERIFY(!store->parentFolder("M:Inbox/5", parent));
    // An id of the older form names the message of that number (either case of hex).
    QVERIFY(store->readMessage("M:2", m));
    QCOMPARE(QString::fromStdString(m.subject), QStringLiteral("middle"));
    QVERIFY(store->readMessage(inbox, "M:A", m));
    QVERIFY(store->parentFolder("M:5", parent));
    QCOMPARE(QString::fromStdString(parent), QStringLiteral("F:Drafts"));

    // Flags: only the header changes; the contents table has them.
    QVERIFY(store->setFlags("M:Inbox/1", MessageFile::MSGFLAG_READ | MessageFile::MSGFLAG_FROMME));
    QVERIFY(store->readMessage("M:Inbox/1", m));
    QCOMPARE(m.flags, DWORD(0x21));
    QCOMPARE(QString::fromStdString(m.subject), QStringLiteral("old"));
    QCOMPARE(QString::fromStdString(m.body), QStringLiteral("Hello"));
    QVERIFY(store->contents(inbox, false, rows));
    QCOMPARE(rows[0].flags, DWORD(0x21));
    QCOMPARE(rows[1].flags, DWORD(0));
    // Setting flags on a message that does not exist fails.
    QVERIFY(!store->setFlags("M:Inbox/77", 1));

    // Moves keep the number; a missing message makes the call fail but the rest moves.
    QVERIFY(!store->moveMessages(inbox, {"M:Inbox/1", "M:Inbox/77"}, bin));
    // After the move, the message's id names its new folder, and the file keeps its name "1.eml".
    QVERIFY(store->parentFolder("M:Deleted Items/1", parent));
    QCOMPARE(parent, bin);
    QVERIFY(QFile::exists(messagePath("Deleted Items", "1.eml")));
    QVERIFY(store->moveMessages(inbox, {"M:Inbox/02"}, "F:Drafts"));
    QVERIFY(QFile::exists(messagePath("Drafts", "02.eml")));
    // A move into an unknown folder fails and leaves the message where it was.
    QVERIFY(!store->moveMessages(inbox, {"M:Inbox/a"}, "F:Nowhere"));
    QVERIFY(QFile::exists(messagePath("Inbox", "a.eml")));
}

void tst_PlatformMessageStore::sameNumberInTwoFolders()
{
    std::unique_ptr<MessageStore> store = openSms();
    QVERIFY(store);
    QVERIFY(writeMessage("Inbox", "1.eml", message("inbox", 100)));
    QVERIFY(writeMessage("Deleted Items", "1.eml", message("bin", 200)));
    // 1C is hex, so it is the highest number in the store. A move that clashes with an existing
    // number therefore gets 1C + 1 = 1D.
    QVERIFY(writeMessage("Drafts", "1C.eml", message("highest number", 300)));
    Recorder r;
    // The store has to hand out a non-zero connection number for the advise to count as made.
    QVERIFY(store->advise(0x7d, r.sink()) != 0);

    // Each id names the message of its own folder.
    std::vector<MessageStore::ContentsRow> rows;
    QVERIFY(store->contents("F:Inbox", true, rows));
    QCOMPARE(idsOf(rows), QStringList{"M:Inbox/1"});
    QVERIFY(store->contents("F:Deleted Items", true, rows));
    QCOMPARE(idsOf(rows), QStringList{"M:Deleted Items/1"});
    MessageFile m;
    QVERIFY(store->readMessage("M:Inbox/1", m));
    QCOMPARE(QString::fromStdString(m.subject), QStringLiteral("inbox"));
    QVERIFY(store->readMessage("M:Deleted Items/1", m));
    QCOMPARE(QString::fromStdString(m.subject), QStringLiteral("bin"));
    QVERIFY(store->setFlags("M:Inbox/1", MessageFile::MSGFLAG_READ));
    QVERIFY(store->readMessage("M:Inbox/1", m));
    QCOMPARE(m.flags, DWORD(MessageFile::MSGFLAG_READ));
    QVERIFY(store->readMessage("M:Deleted Items/1", m));
    QCOMPARE(m.flags, DWORD(0));
    // Setting the flags on Inbox/1 is reported only for that message, not for Deleted Items/1.
    QTRY_VERIFY_WITH_TIMEOUT(r.all().contains(QStringLiteral("16 5 M:Inbox/1 F:Inbox")), 20000);

    // Moved where its number is taken: the other message stays, the moved one gets the
    // number above the store's highest, and the move is reported as one.
    QVERIFY(store->moveMessages("F:Inbox", {"M:Inbox/1"}, store->wastebasket()));
    QVERIFY(!QFile::exists(messagePath("Inbox", "1.eml")));
    QVERIFY(store->readMessage("M:Deleted Items/1", m));
    QCOMPARE(QString::fromStdString(m.subject), QStringLiteral("bin"));
    // Inbox/1 moved into Deleted Items, where 1 was already taken, so it became 1D.
    QVERIFY(store->readMessage("M:Deleted Items/1D", m));
    QCOMPARE(QString::fromStdString(m.subject), QStringLiteral("inbox"));
    QTRY_VERIFY_WITH_TIMEOUT(r.all().contains(QStringLiteral("32 5 M:Deleted Items/1D F:Deleted Items F:Inbox")),
                             20000);
    // Exactly two notifications arrived: the flag change and one move. The move is not also
    // reported as a creation plus a deletion.
    QCOMPARE(r.all(), QStringList({"16 5 M:Inbox/1 F:Inbox", "32 5 M:Deleted Items/1D F:Deleted Items F:Inbox"}));
}

void tst_PlatformMessageStore::onlyRegularMessageFilesWithinTheBound()
{
    std::unique_ptr<MessageStore> store = openSms();
    QVERIFY(store);
    QVERIFY(writeMessage("Inbox", "1.eml", message("the one message", 100)));
    // 2.eml is a FIFO in place of a message file, not a regular file.
    FifoTrap fifo(messagePath("Inbox", "2.eml"));
    QVERIFY(fifo.isMade());
    // A link to a pipe: setFlags would write the message into it.
    FifoWriterTrap pipe(messagesPath() + QStringLiteral("/pipe"));
    QVERIFY(pipe.isMade());
    // 3.eml is a link that leads out of the store to the pipe, so it is not a regular message file
    // either.
    QVERIFY(QFile::link(messagesPath() + QStringLiteral("/pipe"), messagePath("Inbox", "3.eml")));
    {
        // Longer than a message can be (a sparse file: no disk is used).
        QFile big(messagePath("Inbox", "4.eml"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.write(QByteArray::fromStdString(message("too long", 400).format())) > 0);
        // The file is made one byte larger than MessageFile::MaxFileSize.
        QVERIFY(big.resize(qint64(MessageFile::MaxFileSize) + 1));
    }

    std::vector<MessageStore::ContentsRow> rows;
    QVERIFY(store->contents("F:Inbox", true, rows));
    // Of the four candidate files, only the regular one within the size bound is listed.
    QCOMPARE(idsOf(rows), QStringList{"M:Inbox/1"});
    MessageFile m;
    for (const char *id : {"M:Inbox/2", "M:Inbox/3", "M:Inbox/4"}) {
        QVERIFY2(!store->readMessage(id, m), id);
        QVERIFY2(!store->setFlags(id, MessageFile::MSGFLAG_READ), id);
    }
    QVERIFY(store->readMessage("M:Inbox/1", m));
    QCOMPARE(QString::fromStdString(m.subject), QStringLiteral("the one message"));
    // Neither trap may report being sprung, whether during the listing or during the failed reads
    // and flag writes.
    QVERIFY(!fifo.sprung());
    // Finish the writer trap first, then ask whether it was sprung.
    pipe.finish();
    QVERIFY(!pipe.sprung());
}

void tst_PlatformMessageStore::idsAreLookedUpNeverUsedAsPaths()
{
    std::unique_ptr<MessageStore> store = openSms();
    QVERIFY(store);
    QVERIFY(QDir().mkpath(messagesPath() + QStringLiteral("/Outside")));
    QVERIFY(writeMessage("Inbox", "7.eml", message("x", 1)));
    // Only an "F:" id naming a folder that exists is accepted. Relative parts, an empty name, a
    // missing prefix and message ids are all rejected.
    for (const char *folder : {"F:../Outside", "F:..", "F:.", "F:", "F:Inbox/../Drafts", "Inbox", "M:7"})
        QVERIFY2(!store->folderExists(folder), folder);
    QVERIFY(store->folderExists("F:Inbox"));
    {
        QFile outside(messagesPath() + QStringLiteral("/Outside/8.eml"));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.write(QByteArray::fromStdString(message("x", 1).format()));
    }
    MessageFile m;
    // Each of these is rejected: a relative part, a ".eml" suffix, an empty or extra path part, a
    // missing "M:" prefix, a folder id and a doubled slash. Only the exact "M:Inbox/7" is read,
    // and 8.eml in Outside stays out of reach.
    for (const char *id : {"M:../Inbox/7", "M:7.eml", "M:", "7", "F:Inbox", "M:7/", "M:Inbox/7.eml", "M:Inbox/../7",
                           "M:../Outside/8", "M:./Inbox/7", "M:.Inbox/7", "M:Inbox/", "M:/7", "M:Inbox//7"})
        QVERIFY2(!store->readMessage(id, m), id);
    QVERIFY(store->readMessage("M:Inbox/7", m));
    // A destination with ".." fails, and the message stays in Inbox.
    QVERIFY(!store->moveMessages("F:Inbox", {"M:Inbox/7"}, "F:../Outside"));
    QVERIFY(QFile::exists(messagePath("Inbox", "7.eml")));
}

void tst_PlatformMessageStore::notificationsForChangesOnDisk()
{
    std::unique_ptr<MessageStore> store = openSms();
    QVERIFY(store);
    QVERIFY(writeMessage("Inbox", "1.eml", message("there before", 1)));
    Recorder r;
    // The test names this mask "all"; maskFiltersNotifications relies on it including
    // fnevObjectDeleted.
    const DWORD all = 0x7d;
    QVERIFY(store->advise(all, r.sink()) != 0);

    // A file written in place by another program is reported as event 4 on an object of type 5,
    // with its folder as parent.
    const QString created = QStringLiteral("4 5 M:Inbox/2 F:Inbox");
    QVERIFY(writeMessage("Inbox", "2.eml", message("new", 2)));
    QTRY_VERIFY_WITH_TIMEOUT(r.all().contains(created), 20000);

    QVERIFY(store->setFlags("M:Inbox/2", MessageFile::MSGFLAG_READ));
    QTRY_VERIFY_WITH_TIMEOUT(r.all().contains(QStringLiteral("16 5 M:Inbox/2 F:Inbox")), 20000);

    // A rename between folders made by another program is reported as one move, with both the new
    // parent and the old one.
    QVERIFY(QFile::rename(messagePath("Inbox", "1.eml"), messagePath("Sent Items", "1.eml")));
    QTRY_VERIFY_WITH_TIMEOUT(r.all().contains(QStringLiteral("32 5 M:Sent Items/1 F:Sent Items F:Inbox")), 20000);

    QVERIFY(QFile::remove(messagePath("Inbox", "2.eml")));
    QTRY_VERIFY_WITH_TIMEOUT(r.all().contains(QStringLiteral("8 5 M:Inbox/2 F:Inbox")), 20000);

    QVERIFY(QDir().mkpath(messagesPath() + QStringLiteral("/SMS/Archive")));
    // Folders are reported with object type 3, and the store id is their parent.
    QTRY_VERIFY_WITH_TIMEOUT(r.all().contains(QStringLiteral("4 3 F:Archive S:SMS")), 20000);
    QVERIFY(QDir(messagesPath() + QStringLiteral("/SMS/Archive")).removeRecursively());
    QTRY_VERIFY_WITH_TIMEOUT(r.all().contains(QStringLiteral("8 3 F:Archive S:SMS")), 20000);

    // Nothing was reported twice, and files that are not messages are not reported.
    QVERIFY(writeMessage("Inbox", "readme.eml", message("no", 3)));
    // readme.eml is written before the marker, so a report for it would show up before the
    // marker's creation in the exact list below.
    QVERIFY(writeMessage("Inbox", "3.eml", message("marker", 3)));
    QTRY_VERIFY_WITH_TIMEOUT(r.all().contains(QStringLiteral("4 5 M:Inbox/3 F:Inbox")), 20000);
    // This exact list, in this order, proves that each change was reported once and that nothing
    // else was reported.
    QCOMPARE(r.all(), QStringList({created, "16 5 M:Inbox/2 F:Inbox", "32 5 M:Sent Items/1 F:Sent Items F:Inbox", "8 5 M:Inbox/2 F:Inbox",
                                   "4 3 F:Archive S:SMS", "8 3 F:Archive S:SMS", "4 5 M:Inbox/3 F:Inbox"}));
}

void tst_PlatformMessageStore::aMoveDuringAScanIsOneMove_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // The folders are read by name: Deleted Items, Drafts, Inbox, Sent Items.
    QTest::newRow("into a folder read later: read in both") << "Inbox" << "Sent Items";
    // The message leaves Sent Items before Sent Items is read, and arrives in Inbox after Inbox
    // was read, so neither reading sees it.
    QTest::newRow("out of a folder read later: read in neither") << "Sent Items" << "Inbox";
}

// Another program renames a message from one folder into another while the notifier reads
// the store: the move is reported as one, not as a message created and one deleted.
void tst_PlatformMessageStore::aMoveDuringAScanIsOneMove()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    std::unique_ptr<MessageStore> store = openSms();
    QVERIFY(store);
    // The file has to be in place before the snapshot so that the scan starts from a store that
    // holds it.
    QVERIFY(writeMessage(from, QStringLiteral("1.eml"), message("moving", 1)));
    // A plain scan made before anything moves serves as the "before" snapshot.
    const MessageStoreScan::Snapshot before = MessageStoreScan(store->path()).take();

    // At most one move, made during the first reading of Inbox.
    MovingScan scan(store->path(), from, to, 1);
    const MessageStoreScan::Snapshot after = scan.take();
    QVERIFY(!scan.failed);
    QCOMPARE(scan.moves, 1);
    QStringList changes;
    // The two snapshots are compared the way the notifier does it for the SMS store.
    for (const N &n : MessageStoreScan::differences("SMS", store->path(), before, after))
        changes << Recorder::describe(n);
    // Whichever way the scan saw the message, the result has to be a single move from `from` to
    // `to`.
    QCOMPARE(changes, QStringList{QStringLiteral("32 5 M:%1/1 F:%1 F:%2").arg(to, from)});
}

// A store that changes under every reading is read MaxReadings times and taken as the
// last reading saw it: the scan ends.
void tst_PlatformMessageStore::aStoreChangingUnderEveryReadingIsScannedAllTheSame()
{
    std::unique_ptr<MessageStore> store = openSms();
    QVERIFY(store);
    QVERIFY(writeMessage(QStringLiteral("Drafts"), QStringLiteral("1.eml"), message("moving", 1)));
    // With INT_MAX, the message moves between Drafts and Sent Items during every reading, so no
    // two readings agree.
    MovingScan scan(store->path(), QStringLiteral("Drafts"), QStringLiteral("Sent Items"), INT_MAX);
    const MessageStoreScan::Snapshot last = scan.take();
    QVERIFY(!scan.failed);
    // readings counts Inbox readings, one per reading of the store, so this checks that the scan
    // stopped at MaxReadings.
    QCOMPARE(scan.readings, MessageStoreScan::MaxReadings);
    QVERIFY(last.exists);
}

void tst_PlatformMessageStore::movesThroughTheStoreComeInOneCall()
{
    std::unique_ptr<MessageStore> store = openSms();
    QVERIFY(store);
    for (int i = 1; i <= 3; ++i)
        QVERIFY(writeMessage("Inbox", QString::number(i) + QStringLiteral(".eml"), message("m", i)));
    Recorder r;
    // Only moves are subscribed, so the three moves are the only thing this sink can receive.
    QVERIFY(store->advise(MessageStore::fnevObjectMoved, r.sink()) != 0);
    QVERIFY(store->moveMessages("F:Inbox", {"M:Inbox/1", "M:Inbox/2", "M:Inbox/3"}, store->wastebasket()));
    QTRY_COMPARE_WITH_TIMEOUT(r.count(), 1, 20000);
    // All three moves arrive in a single sink call, not one call per message.
    QCOMPARE(r.call(0).size(), size_t(3));
    for (const N &n : r.call(0)) {
        QCOMPARE(n.eventType, DWORD(MessageStore::fnevObjectMoved));
        QCOMPARE(QString::fromStdString(n.parentId), QStringLiteral("F:Deleted Items"));
        QCOMPARE(QString::fromStdString(n.oldParentId), QStringLiteral("F:Inbox"));
    }
}

void tst_PlatformMessageStore::maskFiltersNotifications()
{
    std::unique_ptr<MessageStore> store = openSms();
    QVERIFY(store);
    Recorder deletions;
    Recorder everything;
    // Two advises on the same store get different connection numbers.
    const DWORD d = store->advise(MessageStore::fnevObjectDeleted, deletions.sink());
    QVERIFY(d != 0);
    const DWORD e = store->advise(0x7d, everything.sink());
    QVERIFY(e != d);
    // advisedEvents gives the union of the masks advised on the named store: fnevObjectDeleted |
    // 0x7d is 0x7d. A store with nothing advised gives 0.
    QCOMPARE(MessageStore::advisedEvents("SMS"), DWORD(0x7d));
    QCOMPARE(MessageStore::advisedEvents("Other"), DWORD(0));

    QVERIFY(writeMessage("Inbox", "1.eml", message("m", 1)));
    QTRY_COMPARE_WITH_TIMEOUT(everything.count(), 1, 20000);
    QVERIFY(QFile::remove(messagePath("Inbox", "1.eml")));
    QTRY_COMPARE_WITH_TIMEOUT(deletions.count(), 1, 20000);
    // The creation came before the deletion but did not pass the deletions mask, so this recorder
    // got only the deletion.
    QCOMPARE(deletions.all(), QStringList({"8 5 M:Inbox/1 F:Inbox"}));
    // The recorder advised with 0x7d sees both the creation and the deletion, one call each.
    QTRY_COMPARE_WITH_TIMEOUT(everything.count(), 2, 20000);

    QVERIFY(store->unadvise(e));
    // A connection can be unadvised only once.
    QVERIFY(!store->unadvise(e));
    QCOMPARE(MessageStore::advisedEvents("SMS"), DWORD(MessageStore::fnevObjectDeleted));
    // Destroying the store ends its remaining advise, so no events are advised for SMS any more.
    store.reset();
    QCOMPARE(MessageStore::advisedEvents("SMS"), DWORD(0));
}

void tst_PlatformMessageStore::vanishedStoreIsACriticalError()
{
    std::unique_ptr<MessageStore> store = openSms();
    QVERIFY(store);
    Recorder r;
    // Deletions are subscribed as well so that the deletion of the folders inside can arrive
    // before the critical error.
    QVERIFY(store->advise(MessageStore::fnevCriticalError | MessageStore::fnevObjectDeleted, r.sink()) != 0);
    QVERIFY(QDir(messagesPath() + QStringLiteral("/SMS")).removeRecursively());
    // The folders inside go first: a scan in between reports them deleted in a call of
    // its own. The store's end is the last call, with the critical error alone.
    const auto lastIsCritical = [&r] {
        // The condition holds only when the newest call holds a single notification, and that
        // notification is the critical error.
        return r.count() > 0 && r.call(r.count() - 1).size() == 1
            && r.call(r.count() - 1)[0].eventType == DWORD(MessageStore::fnevCriticalError);
    };
    QTRY_VERIFY_WITH_TIMEOUT(lastIsCritical(), 20000);
    const std::vector<N> call = r.call(r.count() - 1);
    QCOMPARE(call.size(), size_t(1));
    QCOMPARE(call[0].eventType, DWORD(MessageStore::fnevCriticalError));
    // The error text has to say that the store is gone.
    QVERIFY(QString::fromStdString(call[0].errorText).contains(QStringLiteral("is gone")));

}

void tst_PlatformMessageStore::unadviseWaitsForARunningSink()
{
    std::unique_ptr<MessageStore> store = openSms();
    QVERIFY(store);
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool release = false;
    std::atomic<int> calls{0};
    // The sink records that it has started and then blocks until the test sets release, which
    // keeps it running while unadvise is called.
    const DWORD connection = store->advise(MessageStore::fnevObjectCreated, [&](const std::vector<N> &) {
        ++calls;
        std::unique_lock<std::mutex> lock(mutex);
        inside = true;
        changed.notify_all();
        // wait() releases the mutex while it blocks, so the test thread can take it to check
        // returned and set release.
        changed.wait(lock, [&] { return release; });
        inside = false;
    });
    QVERIFY(connection != 0);
    QVERIFY(writeMessage("Inbox", "1.eml", message("m", 1)));
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Waits up to 60 seconds for the creation of 1.eml to bring the sink in; a timeout fails
        // the test.
        QVERIFY(changed.wait_for(lock, std::chrono::seconds(60), [&] { return inside; }));
    }

    std::atomic<bool> returned{false};
    // unadvise runs on a thread of its own, because it is expected to block for as long as the
    // sink is running.
    std::thread unadvising([&] {
        store->unadvise(connection);
        returned = true;
    });
    // While the sink runs unadvise cannot have returned; once released it returns and
    // the sink has ended.
    QVERIFY(!returned);
    {
        // returned is checked again under the mutex just before the sink is let go, so unadvise
        // cannot have returned before the release.
        std::lock_guard<std::mutex> lock(mutex);
        QVERIFY(!returned);
        release = true;
    }
    // Wakes the sink. It leaves the wait, clears inside and returns, and only then can unadvise
    // return.
    changed.notify_all();
    unadvising.join();
    QVERIFY(returned);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // By the time unadvise has returned, the sink has already cleared inside and left.
        QVERIFY(!inside);
    }

    // No call after unadvise: a later change reaches only another advise.
    Recorder marker;
    // A second advise acts as the marker: once it has seen 2.eml created, the first sink would
    // have seen it too if it were still advised.
    QVERIFY(store->advise(MessageStore::fnevObjectCreated, marker.sink()) != 0);
    QVERIFY(writeMessage("Inbox", "2.eml", message("m", 2)));
    QTRY_COMPARE_WITH_TIMEOUT(marker.count(), 1, 20000);
    // The sink that was unadvised was called only for 1.eml.
    QCOMPARE(calls.load(), 1);
}

QTEST_GUILESS_MAIN(tst_PlatformMessageStore)
#include "tst_PlatformMessageStore.moc"

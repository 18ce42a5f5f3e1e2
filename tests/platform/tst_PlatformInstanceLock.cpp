// The instance lock of a program in the device folder: held by one process at a time,
// seen by the others with the holder's process and window, free again the moment its
// holder dies (no stale lock to clear), and never seen from another device folder.

#include "DeviceFolder.h"
#include "InstanceLock.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <memory>
#include <thread>

#include <cctype>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

class tst_PlatformInstanceLock : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void heldByAnotherProcess();
    void freeOnceTheHolderDies();
    void otherDeviceFolderNeverCounts();
    void waitsOnlyForAProgramThatHoldsItAMoment_data();
    void waitsOnlyForAProgramThatHoldsItAMoment();
    void lockNames_data();
    void lockNames();

private:
    // A peer that holds the lock; null when it could not take it.
    std::unique_ptr<QProcess> hold(const QString &name, int window = 0,
                                   const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    std::vector<std::unique_ptr<QProcess>> peers;
};

void tst_PlatformInstanceLock::init()
{
    QDir(QString::fromStdString(DeviceFolder::file("instances"))).removeRecursively();
}

void tst_PlatformInstanceLock::cleanup()
{
    for (auto &peer : peers) {
        peer->kill();
        peer->waitForFinished();
    }
    peers.clear();
}

std::unique_ptr<QProcess> tst_PlatformInstanceLock::hold(const QString &name, int window,
                                                         const QProcessEnvironment &environment)
{
    auto peer = std::make_unique<QProcess>();
    peer->setProcessEnvironment(environment);
    peer->start(QStringLiteral(PLATFORM_PEER), {QStringLiteral("instance-lock"), name, QString::number(window)});
    if (!peer->waitForStarted() || !QTest::qWaitFor([&] { return peer->canReadLine() || peer->state() == QProcess::NotRunning; }, 30000))
        return nullptr;
    if (!peer->readLine().startsWith("held "))
        return nullptr;
    return peer;
}

void tst_PlatformInstanceLock::heldByAnotherProcess()
{
    std::unique_ptr<QProcess> peer = hold(QStringLiteral("KSTR-1"), 4242);
    QVERIFY(peer);
    InstanceLock::Holder holder;
    QVERIFY(InstanceLock::holder("KSTR-1", holder));
    QCOMPARE(qint64(holder.pid), peer->processId());
    QCOMPARE(holder.window, HWND(4242));
    InstanceLock::Holder any;
    QVERIFY(InstanceLock::anyHolder("KSTR-", any));
    QCOMPARE(any.pid, holder.pid);
    QVERIFY(!InstanceLock::anyHolder("Other-", any));

    // A second instance cannot take it, in this process or in another.
    InstanceLock second;
    QCOMPARE(second.acquire("KSTR-1"), InstanceLock::HeldElsewhere);
    QVERIFY(!hold(QStringLiteral("KSTR-1")));
    // Another name is another program.
    InstanceLock other;
    QCOMPARE(other.acquire("KSTR-2"), InstanceLock::Acquired);
    peers.push_back(std::move(peer));
}

void tst_PlatformInstanceLock::freeOnceTheHolderDies()
{
    std::unique_ptr<QProcess> peer = hold(QStringLiteral("KSTR-1"));
    QVERIFY(peer);
    peer->kill();
    QVERIFY(peer->waitForFinished());
    // The file stays behind, but it names no holder and can be taken over.
    QVERIFY(QFile::exists(QString::fromStdString(DeviceFolder::file("instances/KSTR-1.lock"))));
    InstanceLock::Holder holder;
    QVERIFY(!InstanceLock::holder("KSTR-1", holder));
    QVERIFY(!InstanceLock::anyHolder("KSTR-", holder));
    InstanceLock lock;
    QCOMPARE(lock.acquire("KSTR-1"), InstanceLock::Acquired);
    // Released, another process takes it.
    lock.release();
    std::unique_ptr<QProcess> next = hold(QStringLiteral("KSTR-1"));
    QVERIFY(next);
    peers.push_back(std::move(next));
}

void tst_PlatformInstanceLock::otherDeviceFolderNeverCounts()
{
    QTemporaryDir otherDevice;
    QVERIFY(otherDevice.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KESTRO_DEVICE_DIR"), otherDevice.path());
    std::unique_ptr<QProcess> peer = hold(QStringLiteral("KSTR-1"), 0, environment);
    QVERIFY(peer);
    InstanceLock::Holder holder;
    QVERIFY(!InstanceLock::anyHolder("KSTR-", holder));
    InstanceLock lock;
    QCOMPARE(lock.acquire("KSTR-1"), InstanceLock::Acquired);
    peers.push_back(std::move(peer));
}

// A lock held by the program waited for (the run command's update, which holds its
// folder's lock for a moment) is taken once that program lets it go, within the wait; a
// lock it keeps is still held when the wait ends, and another program's is given up at
// once.
void tst_PlatformInstanceLock::waitsOnlyForAProgramThatHoldsItAMoment_data()
{
    QTest::addColumn<bool>("waitedFor"); // the holder is the program waited for
    QTest::addColumn<bool>("ending");    // the holder's executable can no longer be read
    QTest::addColumn<int>("endsAfter");  // ms until the holder ends; -1 never
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("atLeast");    // ms the call takes at least
    QTest::addColumn<int>("atMost");     // and at most
    QTest::newRow("the program ends within the wait")
        << true << false << 300 << int(InstanceLock::Acquired) << 250 << 20000;
    QTest::newRow("the program keeps it") << true << false << -1 << int(InstanceLock::HeldElsewhere) << 1000 << 20000;
    QTest::newRow("another program") << false << false << 300 << int(InstanceLock::HeldElsewhere) << 0 << 5000;
    // A killed process gives up its memory, and with it its executable's name, a moment
    // before its locks: seen in that moment, it is still waited for.
    QTest::newRow("a program that is ending")
        << false << true << 300 << int(InstanceLock::Acquired) << 250 << 20000;
}

void tst_PlatformInstanceLock::waitsOnlyForAProgramThatHoldsItAMoment()
{
    QFETCH(bool, waitedFor);
    QFETCH(bool, ending);
    QFETCH(int, endsAfter);
    QFETCH(int, result);
    QFETCH(int, atLeast);
    QFETCH(int, atMost);
    std::unique_ptr<QProcess> peer = hold(QStringLiteral("KestroAppDirUpdate"));
    QVERIFY(peer);
    const std::string program = waitedFor ? QFileInfo(QStringLiteral(PLATFORM_PEER)).fileName().toStdString()
                                          : std::string("KestroAppDirUpdate");
    const auto pid = static_cast<pid_t>(peer->processId());
    const std::string lockFile = DeviceFolder::file("instances/KestroAppDirUpdate.lock");
    pid_t zombie = -1;
    if (ending) {
        // The record names a process that has ended but is not reaped yet: its
        // executable cannot be read, as that of a process in the middle of its exit.
        zombie = ::fork();
        if (zombie == 0)
            ::_exit(0);
        QVERIFY(zombie > 0);
        QTRY_VERIFY(InstanceLock::programOf(zombie).empty());
        QFile record(QString::fromStdString(lockFile));
        QVERIFY(record.open(QIODevice::ReadWrite));
        QByteArray text = record.readAll();
        int digits = 0;
        while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text.at(digits))))
            ++digits;
        text = QByteArray::number(zombie) + text.mid(digits);
        QVERIFY(record.resize(0) && record.seek(0) && record.write(text) == text.size());
        record.close();
        InstanceLock::Holder seen;
        QVERIFY(InstanceLock::holderOfFile(lockFile, seen));
        QCOMPARE(seen.pid, int(zombie));
    }
    std::thread ender;
    if (endsAfter >= 0)
        ender = std::thread([pid, endsAfter] {
            std::this_thread::sleep_for(std::chrono::milliseconds(endsAfter));
            ::kill(pid, SIGKILL);
        });
    QElapsedTimer took;
    took.start();
    InstanceLock lock;
    const InstanceLock::Result got =
        lock.acquireFileAfter(lockFile, program, endsAfter >= 0 ? 15000 : 1000);
    const qint64 ms = took.elapsed();
    if (ender.joinable())
        ender.join();
    if (zombie > 0)
        ::waitpid(zombie, nullptr, 0);
    peers.push_back(std::move(peer));
    QCOMPARE(int(got), result);
    QVERIFY2(ms >= atLeast && ms <= atMost, qPrintable(QString::number(ms)));
}

void tst_PlatformInstanceLock::lockNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("usable");
    QTest::newRow("letters, digits, dash") << "KSTR-00ff" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("a folder") << "../KSTR" << false;
    QTest::newRow("a dot") << "KSTR.exe" << false;
}

void tst_PlatformInstanceLock::lockNames()
{
    QFETCH(QString, name);
    QFETCH(bool, usable);
    InstanceLock lock;
    QCOMPARE(lock.acquire(name.toStdString()) == InstanceLock::Acquired, usable);

    // A program's name depends on its path only, the same in every run.
    const std::string a = InstanceLock::nameForProgram("KSTR", "/opt/a/KSTR");
    QCOMPARE(a, InstanceLock::nameForProgram("KSTR", "/opt/a/KSTR"));
    QVERIFY(a != InstanceLock::nameForProgram("KSTR", "/opt/b/KSTR"));
    QVERIFY(QString::fromStdString(a).startsWith(QLatin1String("KSTR-")));
    InstanceLock byProgram;
    QCOMPARE(byProgram.acquire(a), InstanceLock::Acquired);
}

QTEST_GUILESS_MAIN(tst_PlatformInstanceLock)
#include "tst_PlatformInstanceLock.moc"

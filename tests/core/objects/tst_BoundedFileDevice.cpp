#include "BoundedFileDevice.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

// A file read through the device gives its bytes as they are, in the pieces asked for, up
// to the bound; one that reads on past the bound ends there and says so.
class tst_BoundedFileDevice : public QObject
{
    Q_OBJECT

private slots:
    void readsUpToTheBound_data();
    void readsUpToTheBound();
};

void tst_BoundedFileDevice::readsUpToTheBound_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("piece");
    QTest::newRow("empty") << 0 << 100 << 7;
    QTest::newRow("below the bound, small pieces") << 99 << 100 << 7;
    QTest::newRow("at the bound") << 100 << 100 << 64;
    QTest::newRow("one byte past the bound") << 101 << 100 << 64;
    QTest::newRow("far past the bound, one piece") << 5000 << 100 << 8192;
}

void tst_BoundedFileDevice::readsUpToTheBound()
{
    QFETCH(int, size);
    QFETCH(int, limit);
    QFETCH(int, piece);
    QTemporaryDir dir;
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    const QString path = dir.filePath(QStringLiteral("f"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(size));
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    QByteArray read;
    {
        BoundedFileDevice device(fd, limit);
        QVERIFY(device.isOpen());
        while (!device.atEnd()) {
            const QByteArray got = device.read(piece);
            if (got.isEmpty())
                break;
            QVERIFY(got.size() <= piece);
            read += got;
        }
        QCOMPARE(device.exceeded(), size > limit);
        QVERIFY(device.atEnd());
    }
    if (size <= limit)
        QCOMPARE(read, bytes);
    else
        QVERIFY(read.size() <= limit && bytes.startsWith(read));
    // The descriptor stays open, its holder's.
    QVERIFY(::fcntl(fd, F_GETFD) != -1);
    ::close(fd);
}

QTEST_GUILESS_MAIN(tst_BoundedFileDevice)
#include "tst_BoundedFileDevice.moc"

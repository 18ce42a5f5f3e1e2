// appdir/CopyAppDir.cmake, the script that lays an application directory out: into the
// build's application directory from appdir/, and from there into the person's copy that
// the run command starts (scripts/run.sh leaves the layouts out, so a layout the person
// saved is never overwritten). A file is copied when the destination has none or an older
// one.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class tst_CopyAppDir : public QObject
{
    Q_OBJECT

private slots:
    void rules_data();
    void rules();
    void personsLayoutsSurviveARebuild();

private:
    static bool write(const QString &file, const QByteArray &bytes, const QDateTime &time)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return false;
        f.close();
        return f.open(QIODevice::ReadWrite) && f.setFileTime(time, QFileDevice::FileModificationTime);
    }
    static QByteArray read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    }
    static bool copy(const QString &from, const QString &to, const QString &skip)
    {
        QStringList args{QStringLiteral("-DSOURCE=") + from, QStringLiteral("-DDESTINATION=") + to};
        if (!skip.isEmpty())
            args << QStringLiteral("-DSKIP=") + skip;
        args << QStringLiteral("-P") << QStringLiteral(KESTROX_SOURCE_DIR "/appdir/CopyAppDir.cmake");
        QProcess cmake;
        cmake.setProcessChannelMode(QProcess::ForwardedChannels);
        cmake.start(QStringLiteral(CMAKE_PROGRAM), args);
        return cmake.waitForFinished(120000) && cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0;
    }
};

void tst_CopyAppDir::rules_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("source");      // age of the source in hours; -1: no source
    QTest::addColumn<int>("destination"); // age of the copy in hours; -1: no copy
    QTest::addColumn<QByteArray>("result");

    QTest::newRow("new file") << "main.xml" << 2 << -1 << QByteArray("source");
    QTest::newRow("older copy is replaced") << "main.xml" << 1 << 2 << QByteArray("source");
    QTest::newRow("copy written since is kept") << "main.xml" << 2 << 1 << QByteArray("copy");
    QTest::newRow("skipped file") << "tools/draw.py" << 1 << -1 << QByteArray("(none)");
}

void tst_CopyAppDir::rules()
{
    QFETCH(QString, file);
    QFETCH(int, source);
    QFETCH(int, destination);
    QFETCH(QByteArray, result);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString from = dir.filePath(QStringLiteral("from"));
    const QString to = dir.filePath(QStringLiteral("to"));
    const QDateTime now = QDateTime::currentDateTime();
    QVERIFY(QDir().mkpath(from));
    if (source >= 0)
        QVERIFY(write(from + QLatin1Char('/') + file, "source", now.addSecs(-3600 * source)));
    if (destination >= 0)
        QVERIFY(write(to + QLatin1Char('/') + file, "copy", now.addSecs(-3600 * destination)));

    QVERIFY(copy(from, to, QStringLiteral("^tools/")));
    QCOMPARE(read(to + QLatin1Char('/') + file), result);
    QVERIFY(QFileInfo(to + QStringLiteral("/uninstall")).isDir());
}

// The run command's copy into the person's application directory after a rebuild that
// left newer files everywhere in the build's one, its layouts included (a test ran the
// engine on it): programs and data come through, the person's saved layout stays, and no
// layout of the build's comes over (the run lays in the defaults of appdir/layouts only
// where the person has none).
void tst_CopyAppDir::personsLayoutsSurviveARebuild()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString build = dir.filePath(QStringLiteral("build/app"));
    const QString person = dir.filePath(QStringLiteral("person/app"));
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime before = now.addSecs(-3600);

    QVERIFY(write(person + QStringLiteral("/KSTR"), "old program", before));
    QVERIFY(write(person + QStringLiteral("/layouts/LayoutP0.xml"), "saved by the person", before));
    QVERIFY(write(build + QStringLiteral("/KSTR"), "new program", now));
    QVERIFY(write(build + QStringLiteral("/widgets.xml"), "catalogue", now));
    QVERIFY(write(build + QStringLiteral("/layouts/LayoutP0.xml"), "written by a test", now));
    QVERIFY(write(build + QStringLiteral("/layouts/LayoutL0.xml"), "written by a test", now));

    QVERIFY(copy(build, person, QStringLiteral("^layouts/")));

    QCOMPARE(read(person + QStringLiteral("/KSTR")), QByteArray("new program"));
    QCOMPARE(read(person + QStringLiteral("/widgets.xml")), QByteArray("catalogue"));
    QCOMPARE(read(person + QStringLiteral("/layouts/LayoutP0.xml")), QByteArray("saved by the person"));
    QVERIFY(!QFile::exists(person + QStringLiteral("/layouts/LayoutL0.xml")));
}

QTEST_GUILESS_MAIN(tst_CopyAppDir)
#include "tst_CopyAppDir.moc"

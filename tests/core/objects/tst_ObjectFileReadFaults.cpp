// An object file whose reading fails part way, as a failing disk's does (EIO, through the
// preloaded fault library of the installer's tests): the objects read before the failure
// stay, and the note names the system's cause where the reading stopped, never "Premature
// end of document" as if the file ended there.

#include "FaultShim.h"
#include "KSErrorNote.h"
#include "ObjectFixture.h"

#include <QApplication>
#include <QGraphicsTextItem>
#include <QtTest>

#include <cerrno>

class tst_ObjectFileReadFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { fx.setUp(); }
    void cleanup();
    void readFailingPartWay_data();
    void readFailingPartWay();

private:
    ObjectFixture fx;
    void (*refuseReads)(const char *, int, long) = nullptr;
    void (*disarm)() = nullptr;
};

void tst_ObjectFileReadFaults::initTestCase()
{
    refuseReads = FaultShim::function<void (*)(const char *, int, long)>("kestroxFaultReadRefuse");
    disarm = FaultShim::function<void (*)()>("kestroxFaultDisarm");
    QVERIFY(refuseReads && disarm);
}

void tst_ObjectFileReadFaults::cleanup()
{
    disarm();
    fx.tearDown();
}

void tst_ObjectFileReadFaults::readFailingPartWay_data()
{
    QTest::addColumn<int>("from");    // the first read of the file that fails
    QTest::addColumn<int>("atLeast"); // groups made before
    QTest::addColumn<int>("atMost");
    // 4,000 groups of 50 bytes on lines of their own, read 64 KiB at a time: 1,310 in the
    // first piece; the fifth read is the one that finds the file's end.
    QTest::newRow("the first read") << 1 << 0 << 0;
    QTest::newRow("the second read") << 2 << 1300 << 1311;
    QTest::newRow("the read at the end, after every byte") << 5 << 4000 << 4000;
}

void tst_ObjectFileReadFaults::readFailingPartWay()
{
    QFETCH(int, from);
    QFETCH(int, atLeast);
    QFETCH(int, atMost);
    QString content = QStringLiteral("<Root>\n");
    for (int i = 0; i < 4000; ++i)
        content += QStringLiteral("<Group Id=\"g%1\" X=\"10\" Y=\"20\" Visible=\"true\"/>\n").arg(10000 + i);
    content += QStringLiteral("</Root>\n");
    const QString name = fx.write(QStringLiteral("failing.xml"), content);
    QCOMPARE(QFileInfo(fx.dir.filePath(name)).size(), qint64(7 + 4000 * 50 + 8));

    refuseReads("failing.xml", EIO, from);
    KSObject *made = fx.engine->Load(name, QStringLiteral("f"), true, nullptr);
    disarm();
    const int groups = made ? made->children.size() : 0;
    QVERIFY2(groups >= atLeast && groups <= atMost, qPrintable(QString::number(groups)));

    QStringList said;
    for (QGraphicsItem *item : fx.engine->scene.items()) {
        auto *note = qgraphicsitem_cast<KSErrorNote *>(item);
        const QList<QGraphicsItem *> children = note ? note->childItems() : QList<QGraphicsItem *>();
        if (auto *text = children.isEmpty() ? nullptr : qgraphicsitem_cast<QGraphicsTextItem *>(children.first()))
            said << text->toPlainText();
    }
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().startsWith(QLatin1String("failing.xml, line "))
                 && said.first().endsWith(QLatin1String(": Could not read the document: Input/output error")),
             qPrintable(said.first()));
}

int main(int argc, char **argv)
{
    if (!FaultShim::preloaded(argv, FAULT_SHIM))
        return 127;
    QApplication app(argc, argv);
    tst_ObjectFileReadFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ObjectFileReadFaults.moc"

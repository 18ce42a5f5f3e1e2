#include "ManagerFixture.h"

#include <QLoggingCategory>

#include <cstdio>

#include <malloc.h>
#include <unistd.h>

// The soak: every sample widget of the default application directory is loaded and
// unloaded 10,000 times (KESTROX_SOAK_CYCLES changes the number) in one engine with the
// main provider, and the heap must come back to within a small bound of where it stood
// after the first thousand cycles (the first ones fill caches that stay). RSS and heap are
// printed at 0, 1k, 5k and 10k cycles. Labelled "soak": routine runs leave it out, the
// sanitizer run includes it. Nothing here depends on how long a cycle takes.

// Under AddressSanitizer its allocator counts the heap; otherwise glibc's does.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

Q_LOGGING_CATEGORY(lcSoak, "kestrox.tests.soak", QtInfoMsg)

namespace {

double heapMB()
{
    if (__sanitizer_get_current_allocated_bytes)
        return __sanitizer_get_current_allocated_bytes() / 1048576.0;
    return mallinfo2().uordblks / 1048576.0;
}

double rssMB()
{
    long pages = 0;
    long resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1048576.0);
}

} // namespace

class tst_Soak : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(ManagerFixture::initTestCase()); }
    void init() { QVERIFY(f.init(true)); }
    void cleanup() { f.cleanup(); }

    void loadUnloadCyclesStayFlat();

private:
    ManagerFixture f;
};

void tst_Soak::loadUnloadCyclesStayFlat()
{
    QVERIFY(f.start());
    QStringList files;
    for (const QString &folder : {QStringLiteral("objects"), QStringLiteral("objects/samples")}) {
        const QStringList names = QDir(f.path(folder)).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
        for (const QString &name : names)
            files << folder + QLatin1Char('/') + name;
    }
    QVERIFY(files.size() >= 8);

    const int cycles = qEnvironmentVariableIsSet("KESTROX_SOAK_CYCLES")
        ? qEnvironmentVariableIntValue("KESTROX_SOAK_CYCLES") : 10000;
    QVERIFY(cycles >= 1000);
    const QList<int> marks = {0, 1000, 5000, cycles};
    QMap<int, double> heap;
    for (int cycle = 0; cycle <= cycles; ++cycle) {
        if (marks.contains(cycle)) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            MessageBoxes::clearRecords();
            malloc_trim(0);
            heap[cycle] = heapMB();
            qCInfo(lcSoak, "after %5d cycles: RSS %8.2f MB, heap %8.2f MB", cycle, rssMB(), heap[cycle]);
        }
        if (cycle == cycles)
            break;
        for (int i = 0; i < files.size(); ++i) {
            KSObject *object = f.app->Load(files.at(i), QStringLiteral("soak%1").arg(i), true);
            QVERIFY2(object, qPrintable(files.at(i)));
            f.app->UnLoad(object, true);
        }
        // Objects go when control returns to the event loop, as in a real run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (cycle % 50 == 0) {
            QCoreApplication::processEvents();
            MessageBoxes::clearRecords();
        }
    }
    // Flat once the caches are warm: within 2 MB of the heap after the first thousand.
    QVERIFY2(heap[cycles] - heap[1000] < 2.0,
             qPrintable(QStringLiteral("heap grew from %1 MB to %2 MB").arg(heap[1000]).arg(heap[cycles])));
}

QTEST_MAIN(tst_Soak)
#include "tst_Soak.moc"

#include "InstallerFixture.h"
#include "Installer.h"
#include "MessageBoxes.h"
#include "PlatformTypes.h"
#include "ProviderRecord.h"
#include "InstalledWidgetRecord.h"
#include "WidgetPackage.h"
#include "WidgetsInstallWindow.h"

#include <QDomDocument>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QDeadlineTimer>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>

using namespace ZipFixture;

// The install window and its thread, offscreen, over a temporary application directory:
// when a window is shown, which packages of "install/" install and in which order, what
// is deleted and what stays, the progress the window shows, the boxes the thread hands to
// the GUI thread (recorded by the message-box sink, or answered by a handler of the test
// that stands for a person), and an application that quits while the thread waits on a
// box. Nothing here asserts how long an install takes.
class tst_InstallWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void noInstallFolder();
    void folderWithoutPackages();
    void packagesInOrder();
    void failingPackageStays();
    void upgradeQuestion_data();
    void upgradeQuestion();
    void quitWhileThreadWaitsOnBox();
    void packageNotARegularFile();
    void fileThatIsNoZipIsMovedAside();
    void packagesThatCanNeverInstall_data();
    void packagesThatCanNeverInstall();
    void packagesThatWaitAreSaidOnce_data();
    void packagesThatWaitAreSaidOnce();
    void quitDuringAnInstall();

private:
    // Counts the window's show events.
    struct ShowCounter : QObject
    {
        int shows = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Show)
                ++shows;
            return false;
        }
    };
    // What a person's box saw: its title and text, and whether it was shown on the GUI
    // thread while the install window was up.
    struct Box
    {
        QString title;
        QString text;
        bool onGuiThread = false;
        bool windowVisible = false;
    };

    // A widget package in "install/" with the unique id `id`, its object files under
    // objects/<id>/ and, with `extra`, one more file objects/<id>/extra.xml.
    QString widgetPackage(const QString &name, const QByteArray &id, const QByteArray &version = "1",
                          bool extra = false);
    QStringList installFolder() const;
    static QStringList sinkBoxes();
    // Lets a handler of the test answer the boxes, as a person would.
    void answerBoxes(const std::function<int(const MessageBoxes::Record &)> &answer);

    InstallerFixture fx;
    QList<Box> boxes;
    QPointer<QWidget> window;
};

void tst_InstallWindow::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("KestroXTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_InstallWindow"));
    QVERIFY(MessageBoxes::sinkActive());
}

void tst_InstallWindow::init()
{
    QVERIFY(fx.setUp());
    MessageBoxes::clearRecords();
    boxes.clear();
}

void tst_InstallWindow::cleanup()
{
    setInstallerFreeSpaceProbe({});
    MessageBoxes::setHandler(MessageBoxes::Handler());
    MessageBoxes::useSink(true);
    fx.tearDown();
}

QString tst_InstallWindow::widgetPackage(const QString &name, const QByteArray &id, const QByteArray &version,
                                         bool extra)
{
    QDir().mkpath(fx.path(QStringLiteral("install")));
    const QByteArray manifest = "<WidgetDefinition><Widget FriendlyName=\"" + id + "\" Widget=\"" + id
        + "/w.xml\" Icon=\"" + id + "/icon.xml\"/><UniqueID Value=\"" + id + "\" Version=\"" + version
        + "\"/></WidgetDefinition>";
    QList<Item> items{file("manifest.xml", manifest), file("objects/" + id + "/w.xml", "<Group/>"),
                      file("objects/" + id + "/icon.xml", "<Image/>")};
    if (extra)
        items << file("objects/" + id + "/extra.xml", "<Group/>");
    const QString path = fx.path(QStringLiteral("install/") + name);
    return ZipFixture::write(path, build(items)) ? path : QString();
}

QStringList tst_InstallWindow::installFolder() const
{
    return QDir(fx.path(QStringLiteral("install"))).entryList(QDir::Files);
}

QStringList tst_InstallWindow::sinkBoxes()
{
    QStringList texts;
    for (const MessageBoxes::Record &r : MessageBoxes::records())
        texts << QString::fromStdString(r.title) + QStringLiteral(": ") + QString::fromStdString(r.text);
    return texts;
}

void tst_InstallWindow::answerBoxes(const std::function<int(const MessageBoxes::Record &)> &answer)
{
    MessageBoxes::useSink(false);
    MessageBoxes::setHandler([this, answer](const MessageBoxes::Record &record) {
        Box box;
        box.title = QString::fromStdString(record.title);
        box.text = QString::fromStdString(record.text);
        box.onGuiThread = QThread::currentThread() == qApp->thread();
        box.windowVisible = window && window->isVisible();
        boxes << box;
        return answer(record);
    });
}

void tst_InstallWindow::noInstallFolder()
{
    WidgetsInstallWindow w(nullptr);
    ShowCounter counter;
    w.installEventFilter(&counter);
    QVERIFY(fx.write(QStringLiteral("install"), "a file, not a folder"));
    QVERIFY(!w.install());
    QVERIFY(QFile::remove(fx.path(QStringLiteral("install"))));
    QVERIFY(!w.install());
    QCOMPARE(counter.shows, 0);
    QVERIFY(!w.isVisible());
    QCOMPARE(sinkBoxes(), QStringList());
}

// A folder without packages still shows the window, which closes by itself. A manifest
// left behind by an earlier install goes first, and files whose names do not end in
// ".zip" stay untouched.
void tst_InstallWindow::folderWithoutPackages()
{
    QVERIFY(QDir().mkpath(fx.path(QStringLiteral("install"))));
    QVERIFY(fx.write(QStringLiteral("install/readme.txt"), "Drop widget packages here."));
    QVERIFY(fx.write(QStringLiteral("manifest.xml"), "<WidgetDefinition/>"));

    WidgetsInstallWindow w(nullptr);
    ShowCounter counter;
    w.installEventFilter(&counter);
    QVERIFY(w.install());
    QCOMPARE(counter.shows, 1);
    QVERIFY(!w.isVisible());
    QCOMPARE(w.windowTitle(), QStringLiteral("Widgets Installer"));
    QCOMPARE(w.windowModality(), Qt::ApplicationModal);
    // Over the device screen (240 x 320 here), whatever the size of Qt's own screen.
    QCOMPARE(w.size(), QSize(240, 320));
    auto *bar = w.findChild<QProgressBar *>();
    QVERIFY(bar);
    QCOMPARE(bar->geometry(), QRect(20, 100, 200, 30));
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    auto *label = w.findChild<QLabel *>();
    QVERIFY(label);
    QCOMPARE(label->geometry(), QRect(20, 60, 200, 30));
    QCOMPARE(label->text(), QStringLiteral("Installing new Widgets.."));

    QCOMPARE(installFolder(), QStringList{QStringLiteral("readme.txt")});
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("manifest.xml"))));
    QCOMPARE(sinkBoxes(), QStringList());
}

// a.zip before B.zip (names ignoring case); C.ZIP is no package. Each success is deleted,
// and the bar shows 100 before the next package starts at 0.
void tst_InstallWindow::packagesInOrder()
{
    widgetPackage(QStringLiteral("B.zip"), "b");
    widgetPackage(QStringLiteral("a.zip"), "a");
    widgetPackage(QStringLiteral("C.ZIP"), "c");

    WidgetsInstallWindow w(nullptr);
    auto *bar = w.findChild<QProgressBar *>();
    QVERIFY(bar);
    QList<int> shown;
    connect(bar, &QProgressBar::valueChanged, this, [&shown](int value) { shown << value; });
    QVERIFY(w.install());

    QCOMPARE(fx.catalogueIds(), QStringList({QStringLiteral("old "), QStringLiteral("a 1"), QStringLiteral("b 1")}));
    QCOMPARE(installFolder(), QStringList{QStringLiteral("C.ZIP")});
    QVERIFY(QFile::exists(fx.path(QStringLiteral("objects/a/w.xml"))));
    QVERIFY(QFile::exists(fx.path(QStringLiteral("objects/b/w.xml"))));
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("objects/c"))));
    const QList<int> onePackage{10, 20, 30, 50, 60, 80, 90, 100};
    QCOMPARE(shown, QList<int>{0} + onePackage + QList<int>{0} + onePackage);
    QCOMPARE(sinkBoxes(), QStringList());
}

// A package whose install may pass later (here the disk has no room for it) says why in
// "Install Error" and stays for the next run; the package after it still installs.
void tst_InstallWindow::failingPackageStays()
{
    QDir().mkpath(fx.path(QStringLiteral("install")));
    const QString large = fx.path(QStringLiteral("install/a.zip"));
    QVERIFY(ZipFixture::write(large, build({file("manifest.xml", "<WidgetDefinition><Widget FriendlyName=\"a\" "
                                                                  "Widget=\"a/w.xml\" Icon=\"a/w.xml\"/><UniqueID "
                                                                  "Value=\"a\"/></WidgetDefinition>"),
                                            file("objects/a/w.xml", QByteArray(8 * 1024 * 1024, ' '))})));
    widgetPackage(QStringLiteral("b.zip"), "b");
    setInstallerFreeSpaceProbe([](const QString &) { return qint64(4 * 1024 * 1024); });

    WidgetsInstallWindow w(nullptr);
    QVERIFY(w.install());
    QCOMPARE(sinkBoxes(), QStringList{QStringLiteral("Install Error: There is not enough free space to install ") + large});
    QCOMPARE(MessageBoxes::records().front().kind, MessageBoxes::Information);
    QCOMPARE(installFolder(), QStringList{QStringLiteral("a.zip")});
    QCOMPARE(fx.catalogueIds(), QStringList({QStringLiteral("old "), QStringLiteral("b 1")}));

    // Tried again, with its box, at the next run.
    MessageBoxes::clearRecords();
    WidgetsInstallWindow again(nullptr);
    QVERIFY(again.install());
    QCOMPARE(sinkBoxes(), QStringList{QStringLiteral("Install Error: There is not enough free space to install ") + large});
    QCOMPARE(installFolder(), QStringList{QStringLiteral("a.zip")});
    setInstallerFreeSpaceProbe({});
}

void tst_InstallWindow::upgradeQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("Yes") << int(IDYES);
    QTest::newRow("No") << int(IDNO);
}

// The upgrade question is asked on the GUI thread, over the window, while the install
// thread waits at the question (nothing of the new package is extracted yet) for the
// answer it then acts on.
void tst_InstallWindow::upgradeQuestion()
{
    QFETCH(int, answer);
    QHash<QString, ProviderRecord> providers = readInstalledProviders();
    const QHash<QString, InstalledWidgetRecord> widgets = readInstalledWidgets();
    QVERIFY(installWidgetPackage(widgetPackage(QStringLiteral("clock.zip"), "clock"), &providers,
                                 &widgets, nullptr));
    QVERIFY(QFile::remove(fx.path(QStringLiteral("install/clock.zip"))));
    widgetPackage(QStringLiteral("clock2.zip"), "clock", "1.5", true);

    bool extractedWhileAsked = true;
    answerBoxes([&](const MessageBoxes::Record &record) {
        if (record.kind != MessageBoxes::Question)
            return int(IDOK);
        extractedWhileAsked = QFile::exists(fx.path(QStringLiteral("objects/clock/extra.xml")));
        return answer;
    });
    WidgetsInstallWindow w(nullptr);
    window = &w;
    QVERIFY(w.install());

    QVERIFY(!boxes.isEmpty());
    QCOMPARE(boxes.first().title, QStringLiteral("Confirm"));
    QCOMPARE(boxes.first().text, QStringLiteral("Would you like to upgrade clock widget current version?"));
    QVERIFY(boxes.first().onGuiThread);
    QVERIFY(boxes.first().windowVisible);
    QVERIFY(!extractedWhileAsked);
    if (answer == IDYES) {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(fx.catalogueIds(), QStringList({QStringLiteral("old "), QStringLiteral("clock 1.5")}));
        QVERIFY(QFile::exists(fx.path(QStringLiteral("objects/clock/extra.xml"))));
        QCOMPARE(installFolder(), QStringList());
    } else {
        // Refused: the person's answer is no error, and the package stays.
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(fx.catalogueIds(), QStringList({QStringLiteral("old "), QStringLiteral("clock 1")}));
        QVERIFY(!QFile::exists(fx.path(QStringLiteral("objects/clock/extra.xml"))));
        QCOMPARE(installFolder(), QStringList{QStringLiteral("clock2.zip")});
    }
}

// The application quits while the thread waits on the upgrade question, shown as a real
// box: the box closes (No), the refusal's error box is answered at once, the thread stops
// before the next package, and install() returns only after the thread has ended.
void tst_InstallWindow::quitWhileThreadWaitsOnBox()
{
    QHash<QString, ProviderRecord> providers = readInstalledProviders();
    const QHash<QString, InstalledWidgetRecord> widgets = readInstalledWidgets();
    QVERIFY(installWidgetPackage(widgetPackage(QStringLiteral("a.zip"), "a"), &providers, &widgets,
                                 nullptr));
    widgetPackage(QStringLiteral("a.zip"), "a", "2");
    widgetPackage(QStringLiteral("b.zip"), "b");

    answerBoxes([](const MessageBoxes::Record &record) {
        if (record.kind != MessageBoxes::Question)
            return int(IDOK);
        QMessageBox box(QMessageBox::Question, QString::fromStdString(record.title),
                        QString::fromStdString(record.text), QMessageBox::Yes | QMessageBox::No);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return box.exec() == QMessageBox::Yes ? int(IDYES) : int(IDNO);
    });
    WidgetsInstallWindow w(nullptr);
    window = &w;
    auto *thread = w.findChild<QThread *>();
    QVERIFY(thread);
    bool installed = false;
    bool returned = false;
    QTimer::singleShot(0, this, [&] {
        installed = w.install();
        returned = true;
    });
    QCoreApplication::exec();

    QVERIFY(returned);
    QVERIFY(installed);
    QVERIFY(thread->isFinished());
    // The error box of the refusal may have reached the GUI thread before its event loop
    // ended; then it was closed at once too.
    QVERIFY(!boxes.isEmpty() && boxes.size() <= 2);
    QCOMPARE(boxes.first().title, QStringLiteral("Confirm"));
    if (boxes.size() == 2)
        QCOMPARE(boxes.at(1).title, QStringLiteral("Install Error"));
    QCOMPARE(installFolder(), QStringList({QStringLiteral("a.zip"), QStringLiteral("b.zip")}));
    QCOMPARE(fx.catalogueIds(), QStringList({QStringLiteral("old "), QStringLiteral("a 1")}));

    // Boxes are handed over again after the window, and event loops run again.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&loop] { loop.exit(7); });
    QCOMPARE(loop.exec(), 7);
}

// A ".zip" in "install/" that is no regular file (here a link to a FIFO, which would
// block the installer for ever under its modal window) is passed over, saying so once; the
// packages after it install.
void tst_InstallWindow::packageNotARegularFile()
{
    QDir().mkpath(fx.path(QStringLiteral("install")));
    const QString fifo = fx.tmp->path() + QStringLiteral("/fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = fx.path(QStringLiteral("install/a.zip"));
    QVERIFY(QFile::link(fifo, link));
    widgetPackage(QStringLiteral("b.zip"), "b");

    WidgetsInstallWindow w(nullptr);
    QVERIFY(w.install());
    QCOMPARE(sinkBoxes(), QStringList{QStringLiteral("Install Error: ") + link
                                      + QStringLiteral(" is no file (a pipe, a device, or a link to nothing): it is not a "
                                                       "package, and it is passed over.")});
    QCOMPARE(fx.catalogueIds(), QStringList({QStringLiteral("old "), QStringLiteral("b 1")}));
    QVERIFY(QFileInfo(link).isSymLink());
    MessageBoxes::clearRecords();
    WidgetsInstallWindow again(nullptr);
    QVERIFY(again.install());
    QCOMPARE(sinkBoxes(), QStringList());
}

// A ".zip" that is no ZIP archive at all (a text, a damaged download) says so, once: it is
// moved aside as "<name>.bad", which the installer passes over, so it shows no box at the
// next start; the package after it installs.
void tst_InstallWindow::fileThatIsNoZipIsMovedAside()
{
    QDir().mkpath(fx.path(QStringLiteral("install")));
    const QString text = fx.path(QStringLiteral("install/a.zip"));
    QFile out(text);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("This is a note, not a package.\n");
    out.close();
    QFile::copy(text, text + QStringLiteral(".bad")); // an earlier one set aside stays
    widgetPackage(QStringLiteral("b.zip"), "b");

    WidgetsInstallWindow w(nullptr);
    QVERIFY(w.install());
    QCOMPARE(sinkBoxes(), QStringList{QStringLiteral("Install Error: Error opening the file ") + text
                                      + QStringLiteral(": it is not a ZIP package.\nIt was moved aside as a.zip.bad2.")});
    QCOMPARE(installFolder(), (QStringList{QStringLiteral("a.zip.bad"), QStringLiteral("a.zip.bad2")}));
    QCOMPARE(fx.read(QStringLiteral("install/a.zip.bad2")), QByteArray("This is a note, not a package.\n"));
    QCOMPARE(fx.catalogueIds(), QStringList({QStringLiteral("old "), QStringLiteral("b 1")}));

    MessageBoxes::clearRecords();
    WidgetsInstallWindow again(nullptr);
    again.install();
    QCOMPARE(sinkBoxes(), QStringList());
}

void tst_InstallWindow::packagesThatCanNeverInstall_data()
{
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<QString>("said"); // the installer's words; %X stands for the reader's own
    const QByteArray manifest = "<WidgetDefinition><Widget FriendlyName=\"a\" Widget=\"a/w.xml\" Icon=\"a/w.xml\"/>"
                                "<UniqueID Value=\"a\"/></WidgetDefinition>";
    QTest::newRow("no manifest") << build({file("objects/a/w.xml", "<Group/>")}) << "Could not get manifest.xml from %P";
    QTest::newRow("a manifest without FriendlyName")
        << build({file("manifest.xml", "<WidgetDefinition><Widget Widget=\"a/w.xml\" Icon=\"a/w.xml\"/>"
                                       "<UniqueID Value=\"a\"/></WidgetDefinition>"),
                  file("objects/a/w.xml", "<Group/>")})
        << "Invalid widget install xml (missing FriendlyName)\nPackage: %P";
    QTest::newRow("a damaged manifest") << build({file("manifest.xml", manifest.left(40)), file("objects/a/w.xml", "<Group/>")})
                                        << "Invalid widget install xml (%X)\nPackage: %P";
    QTest::newRow("entries sharing their bytes")
        << listedManyTimes(file("objects/a/f000.xml", "<Group/>"), 2)
        << "Error opening the file %P: two of its entries share their bytes, which no package does.";
}

// A package that can never install as it is says why once, naming the package, and is
// moved aside: it neither stays in install/ nor shows its box again at the next start.
void tst_InstallWindow::packagesThatCanNeverInstall()
{
    QFETCH(QByteArray, zip);
    QFETCH(QString, said);
    QDir().mkpath(fx.path(QStringLiteral("install")));
    const QString path = fx.path(QStringLiteral("install/a.zip"));
    QVERIFY(ZipFixture::write(path, zip));
    widgetPackage(QStringLiteral("b.zip"), "b");

    WidgetsInstallWindow w(nullptr);
    QVERIFY(w.install());
    const QStringList parts = (QStringLiteral("Install Error: ") + QString(said).replace(QStringLiteral("%P"), path)
                               + QStringLiteral("\nIt was moved aside as a.zip.bad."))
                                  .split(QStringLiteral("%X"));
    const QStringList shown = sinkBoxes();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().startsWith(parts.first()) && shown.first().endsWith(parts.last()), qPrintable(shown.first()));
    QCOMPARE(installFolder(), QStringList{QStringLiteral("a.zip.bad")});
    QCOMPARE(fx.catalogueIds(), QStringList({QStringLiteral("old "), QStringLiteral("b 1")}));

    MessageBoxes::clearRecords();
    WidgetsInstallWindow again(nullptr);
    again.install();
    QCOMPARE(sinkBoxes(), QStringList());
}

namespace {

// Why a ".zip" of install/ does not install now.
enum Waiting { OlderVersion, FileWhereFolderGoes, FolderNamedZip };

} // namespace

void tst_InstallWindow::packagesThatWaitAreSaidOnce_data()
{
    QTest::addColumn<int>("waiting");
    QTest::addColumn<QString>("said"); // the box's words; %P stands for the package's path
    QTest::newRow("an older version than the one installed")
        << int(OlderVersion)
        << "There is another widget with the same ID and higher version already installed.\na 2 is installed; this "
           "package holds the older version 1. It stays in install/ and installs once the installed version is "
           "uninstalled.\nPackage: %P";
    QTest::newRow("a file where the package needs a folder")
        << int(FileWhereFolderGoes)
        << "objects/a in the application directory is a file, where the package needs a folder: the package installs "
           "once that file is moved away.\nPackage: %P";
    QTest::newRow("a folder named .zip")
        << int(FolderNamedZip)
        << "%P is a folder: a folder named .zip is not a package, and it is passed over. A package is a ZIP file "
           "(made with zip -r).";
}

// What cannot install as the directory stands now is no damaged package: it stays in
// install/, says why once, naming it, and says nothing at the next starts while it waits;
// once the person changes what stood in its way, it installs. A folder named ".zip" is no
// package: it is said once and left alone.
void tst_InstallWindow::packagesThatWaitAreSaidOnce()
{
    QFETCH(int, waiting);
    QFETCH(QString, said);
    QDir().mkpath(fx.path(QStringLiteral("install")));
    const QString path = fx.path(QStringLiteral("install/a.zip"));
    if (waiting == OlderVersion) {
        const QString newer = widgetPackage(QStringLiteral("a2.zip"), "a", "2");
        QVERIFY(InstallerFixture::install(newer));
        QVERIFY(QFile::remove(newer));
        widgetPackage(QStringLiteral("a.zip"), "a", "1");
    } else if (waiting == FileWhereFolderGoes) {
        QVERIFY(fx.write(QStringLiteral("objects/a"), "the person's file"));
        widgetPackage(QStringLiteral("a.zip"), "a", "1");
    } else {
        QVERIFY(QDir().mkpath(path));
        QVERIFY(fx.write(QStringLiteral("install/a.zip/readme.txt"), "a folder"));
    }
    widgetPackage(QStringLiteral("b.zip"), "b");
    const QStringList waitingCatalogue = waiting == OlderVersion
        ? QStringList({QStringLiteral("old "), QStringLiteral("a 2"), QStringLiteral("b 1")})
        : QStringList({QStringLiteral("old "), QStringLiteral("b 1")});
    for (int run = 0; run < 3; ++run) {
        MessageBoxes::clearRecords();
        WidgetsInstallWindow w(nullptr);
        QVERIFY(w.install());
        const QStringList expected{QStringLiteral("Install Error: ") + QString(said).replace(QStringLiteral("%P"), path)};
        QCOMPARE(sinkBoxes(), run == 0 ? expected : QStringList());
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(fx.catalogueIds(), waitingCatalogue);
    }
    if (waiting == FolderNamedZip)
        return;
    // What stood in its way goes: the package installs at the next run.
    if (waiting == OlderVersion)
        QVERIFY2(uninstallWidget(QStringLiteral("a")), qPrintable(installerLastError()));
    else
        QVERIFY(QFile::remove(fx.path(QStringLiteral("objects/a"))));
    MessageBoxes::clearRecords();
    WidgetsInstallWindow mended(nullptr);
    QVERIFY(mended.install());
    QCOMPARE(sinkBoxes(), QStringList());
    QCOMPARE(installFolder(), QStringList());
    QCOMPARE(fx.catalogueIds(), QStringList({QStringLiteral("old "), QStringLiteral("b 1"), QStringLiteral("a 1")}));
}

// Stands for the application asked to end at the moment an install reaches its package's
// entries: it asks the application to quit and holds the install thread until the window
// has asked the installer to stop.
class QuitAtEntries : public QObject
{
    Q_OBJECT

public slots:
    void progress(int percent)
    {
        if (percent != 50 || asked)
            return;
        asked = true;
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        const QDeadlineTimer deadline(60000);
        while (!installerStopRequested() && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        stopSeen = installerStopRequested();
    }

public:
    bool asked = false;
    bool stopSeen = false;
};

// The application quits while a package is being installed: the install stops at its next
// entry, the window returns once the thread has ended, and the work is left as a kill
// would leave it. The next start undoes it and installs the package whole.
void tst_InstallWindow::quitDuringAnInstall()
{
    QDir().mkpath(fx.path(QStringLiteral("install")));
    const QMap<QString, QByteArray> before = fx.snapshot();
    QList<Item> items{file("manifest.xml", "<WidgetDefinition><Widget FriendlyName=\"big\" Widget=\"big/w.xml\" "
                                           "Icon=\"big/w.xml\"/><UniqueID Value=\"big\"/></WidgetDefinition>"),
                      file("objects/big/w.xml", "<Group/>")};
    for (int i = 0; i < 200; ++i)
        items << file("objects/big/f" + QByteArray::number(i) + ".xml", "<Group/>");
    const QString package = fx.path(QStringLiteral("install/big.zip"));
    QVERIFY(ZipFixture::write(package, build(items)));

    WidgetsInstallWindow w(nullptr);
    auto *thread = w.findChild<QThread *>();
    QVERIFY(thread);
    QuitAtEntries quitter;
    QVERIFY(connect(thread, SIGNAL(onprogress(int)), &quitter, SLOT(progress(int)), Qt::DirectConnection));
    bool returned = false;
    QTimer::singleShot(0, this, [&] {
        w.install();
        returned = true;
    });
    QCoreApplication::exec();

    QVERIFY(returned);
    QVERIFY(quitter.stopSeen);
    QVERIFY(thread->isFinished());
    QVERIFY(!installerStopRequested());
    QCOMPARE(sinkBoxes(), QStringList());
    QCOMPARE(fx.catalogueIds(), QStringList{QStringLiteral("old ")});
    QVERIFY(QFile::exists(package));
    QVERIFY(QFile::exists(fx.path(QStringLiteral("uninstall/install.journal"))));

    // The next start.
    recoverInterruptedInstall();
    QMap<QString, QByteArray> undone = fx.snapshot();
    undone.remove(QStringLiteral("install/big.zip"));
    QCOMPARE(InstallerFixture::differences(before, undone), QStringList());
    WidgetsInstallWindow next(nullptr);
    QVERIFY(next.install());
    QCOMPARE(sinkBoxes(), QStringList());
    QCOMPARE(fx.catalogueIds(), QStringList({QStringLiteral("old "), QStringLiteral("big 0")}));
    QVERIFY(QFile::exists(fx.path(QStringLiteral("objects/big/f199.xml"))));
    QVERIFY(!QFile::exists(package));
}

QTEST_MAIN(tst_InstallWindow)
#include "tst_InstallWindow.moc"

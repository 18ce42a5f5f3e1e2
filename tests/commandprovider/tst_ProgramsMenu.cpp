#include "CommandFixture.h"
#include "DeviceIcons.h"
#include "DevicePaths.h"
#include "FLProgramItem.h"
#include "FifoTrap.h"
#include "FunctionArguments.h"
#include "IconFiles.h"
#include "LaunchJournal.h"
#include "ModalAnswerer.h"
#include "ProgramsMenu.h"

#include <QAction>
#include <QMutex>
#include <QSettings>
#include <QtTest>

#include <sys/time.h>

// The programs menu over a temporary Programs tree, driven from inside its own loop: the
// rows and their icons, going down and back up, the listing and icon caches (a folder's
// modification time is set by the test, never waited for), and the three commands with
// their arguments. Icons are told apart by their colour.
class ProgramsMenuAccess : public ProgramsMenu
{
public:
    ProgramsMenuAccess() : ProgramsMenu(nullptr) {}
    using ProgramsMenu::currentFolder;
    using ProgramsMenu::hasBackRow;
    // The window's list, as any child widget is found.
    FlickList *rowList() { return findChild<FlickList *>(); }
};

namespace {

const QColor Red(220, 20, 20);
const QColor Green(20, 160, 40);
const QColor Blue(30, 30, 230);
// A shortcut to a document: listed, but no icon is looked for.
const QByteArray Document("1#\\My Documents\\x.txt");

// The default application directory's folder and back icons, by their middle pixel.
const QColor FolderYellow(250, 205, 70);
const QColor BackGreen(30, 140, 60);

struct Row
{
    QString text;
    int kind;
    QString icon; // "red", "green", "blue", "folder", "back", "none" or "other"
};

bool operator==(const Row &a, const Row &b)
{
    return a.text == b.text && a.kind == b.kind && a.icon == b.icon;
}

} // namespace

class tst_ProgramsMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowsAndIcons();
    void downAndBackUp();
    void onlyRegularFilesAreShortcuts();
    void listingCacheFollowsTheFolderTime();
    void iconCache();
    void configChangedWithCachingOff();
    void clearProgramsFolderCacheDropsOnlyPrograms();
    void openProgramsFolder_data();
    void openProgramsFolder();
    void folderCommandsArguments_data();
    void folderCommandsArguments();

private:
    using Steps = std::function<void(ProgramsMenuAccess &)>;
    // Shows the menu on `folder` and runs `steps` inside its loop; the menu is closed
    // afterwards if the steps left it open. Returns the chosen path.
    QString run(const QString &folder, const Steps &steps);
    static QList<Row> rows(ProgramsMenuAccess &menu);
    static QString iconName(const QPixmap &icon);
    // Adds a file to a folder, keeping the folder's modification time.
    static bool addQuietly(const QString &folder, const QString &name, const QByteArray &bytes);
    static bool setFolderTime(const QString &folder, qint64 msecsSinceEpoch);
    static qint64 folderTime(const QString &folder) { return QFileInfo(folder).lastModified().toMSecsSinceEpoch(); }
    // The rows' texts of `folder` as the menu shows it, or of its subfolder `down` when
    // the menu walks into it.
    QStringList names(const QString &folder, const QString &down = QString());
    QStringList extractions(const std::function<void()> &action);
    QString programs() const { return QString::fromStdString(DevicePaths::specialFolder(DevicePaths::Programs)); }
    // A Programs tree in `folder`: "Games" (with its own icon and a shortcut), "Office"
    // (without), "calc.lnk" (red icon), "notes.lnk" (a document: no icon), "icon.lnk".
    bool makeTree(const QString &folder);

    CommandFixture f;
    ModalAnswerer modal;
    std::unique_ptr<QTemporaryDir> tmp;
    QString tree; // made by makeTree in init
    LaunchJournal launches;
};

void tst_ProgramsMenu::initTestCase()
{
    QVERIFY(ManagerFixture::initTestCase());
}

void tst_ProgramsMenu::init()
{
    QVERIFY(f.init());
    ManagerFixture::copyTree(QStringLiteral(KESTROX_SOURCE_DIR "/appdir/styles"), f.path("styles"));
    QVERIFY(f.start());
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    tree = tmp->path() + "/Programs";
    QVERIFY(makeTree(tree));
    QVERIFY(setFolderTime(tree, 1000000000000));
    ProgramsMenu::purgeCaches(QString());
    ProgramsMenu::purgeIconsCache();
    ProgramsMenu::useCache = true;
    ProgramsMenu::useIconsCache = true;
    launches.start();
}

void tst_ProgramsMenu::cleanup()
{
    launches.stop();
    DeviceIcons::setHook(nullptr);
    modal.stop();
    f.cleanup();
    tmp.reset();
}

bool tst_ProgramsMenu::makeTree(const QString &folder)
{
    const QString icons = tmp->path() + "/icons";
    return IconFiles::program(icons + "/calc.exe", {{32, Red}})
        && IconFiles::program(icons + "/games.dll", {{32, Green}}, 3)
        && IconFiles::program(icons + "/cards.exe", {{32, Blue}})
        && IconFiles::write(folder + "/calc.lnk", "20#" + icons.toUtf8() + "/calc.exe -x")
        && IconFiles::write(folder + "/notes.lnk", "20#\\My Documents\\notes.txt")
        && IconFiles::write(folder + "/icon.lnk", "20#" + icons.toUtf8() + "/games.dll,3")
        && IconFiles::write(folder + "/Games/icon.lnk", "20#" + icons.toUtf8() + "/games.dll,3")
        && IconFiles::write(folder + "/Games/Cards.lnk", "20#" + icons.toUtf8() + "/cards.exe")
        && QDir().mkpath(folder + "/Office");
}

QString tst_ProgramsMenu::run(const QString &folder, const Steps &steps)
{
    ProgramsMenuAccess menu;
    QTimer::singleShot(0, &menu, [&menu, steps] {
        steps(menu);
        if (menu.isVisible())
            menu.close();
    });
    menu.show(folder);
    return menu.selectedPath;
}

QString tst_ProgramsMenu::iconName(const QPixmap &icon)
{
    if (icon.isNull())
        return QStringLiteral("none");
    const QColor c = icon.toImage().pixelColor(icon.width() / 2, icon.height() / 2);
    for (const auto &known : {std::make_pair(Red, "red"), std::make_pair(Green, "green"), std::make_pair(Blue, "blue"),
                              std::make_pair(FolderYellow, "folder"), std::make_pair(BackGreen, "back")}) {
        if (qAbs(c.red() - known.first.red()) < 8 && qAbs(c.green() - known.first.green()) < 8
            && qAbs(c.blue() - known.first.blue()) < 8)
            return QLatin1String(known.second);
    }
    return QStringLiteral("other");
}

QList<Row> tst_ProgramsMenu::rows(ProgramsMenuAccess &menu)
{
    QList<Row> list;
    for (int i = 0; i < menu.rowList()->count(); ++i) {
        auto *row = qobject_cast<FLProgramItem *>(menu.rowList()->item(i));
        list << Row{row->text, row->type(), iconName(row->icon)};
    }
    return list;
}

bool tst_ProgramsMenu::addQuietly(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const qint64 before = folderTime(folder);
    return IconFiles::write(folder + QLatin1Char('/') + name, bytes) && setFolderTime(folder, before);
}

bool tst_ProgramsMenu::setFolderTime(const QString &folder, qint64 msecs)
{
    const timeval at{msecs / 1000, (msecs % 1000) * 1000};
    const timeval times[2] = {at, at};
    return ::utimes(QFile::encodeName(folder).constData(), times) == 0;
}

QStringList tst_ProgramsMenu::names(const QString &folder, const QString &down)
{
    QStringList list;
    run(folder, [&](ProgramsMenuAccess &menu) {
        if (!down.isEmpty()) {
            for (int i = 0; i < menu.rowList()->count(); ++i) {
                if (qobject_cast<FLProgramItem *>(menu.rowList()->item(i))->text == down) {
                    ModalAnswerer::tapRow(menu.rowList(), i);
                    ModalAnswerer::tapRow(menu.rowList(), i);
                    break;
                }
            }
        }
        for (const Row &r : rows(menu))
            list << r.text;
    });
    return list;
}

QStringList tst_ProgramsMenu::extractions(const std::function<void()> &action)
{
    QStringList seen;
    DeviceIcons::setHook([&seen](const std::string &file, int) { seen << QFileInfo(QString::fromStdString(file)).fileName(); });
    action();
    DeviceIcons::setHook(nullptr);
    return seen;
}

// QCOMPARE of two lists of rows compares them row by row and names the first that differs.
namespace QTest {
template<>
char *toString(const Row &r)
{
    return qstrdup(qPrintable(QStringLiteral("%1/%2/%3").arg(r.text).arg(r.kind).arg(r.icon)));
}
} // namespace QTest

void tst_ProgramsMenu::rowsAndIcons()
{
    QList<Row> seen;
    bool back = true;
    run(tree, [&](ProgramsMenuAccess &menu) {
        seen = rows(menu);
        back = menu.hasBackRow;
    });
    QVERIFY(!back);
    // Folders first, then shortcuts; "icon.lnk" gives "Games" its icon and is not listed.
    QCOMPARE(seen, (QList<Row>{{"Games", 1, "green"}, {"Office", 1, "folder"}, {"calc", 0, "red"},
                               {"notes", 0, "none"}}));
}

void tst_ProgramsMenu::downAndBackUp()
{
    QStringList trail;
    QList<Row> inGames;
    bool backInGames = false;
    bool backAtTheTop = true;
    int rowsAtTheTop = 0;
    run(tree, [&](ProgramsMenuAccess &menu) {
        ModalAnswerer::tapRow(menu.rowList(), 0); // selects "Games"
        trail << menu.currentFolder;
        ModalAnswerer::tapRow(menu.rowList(), 0); // opens it
        trail << menu.currentFolder;
        inGames = rows(menu);
        backInGames = menu.hasBackRow;
        ModalAnswerer::tapRow(menu.rowList(), 0); // selects "Back"
        trail << menu.currentFolder;
        ModalAnswerer::tapRow(menu.rowList(), 0); // goes up
        trail << menu.currentFolder;
        backAtTheTop = menu.hasBackRow;
        rowsAtTheTop = rows(menu).size();
    });
    QCOMPARE(trail, (QStringList{tree, tree + "/Games", tree + "/Games", tree}));
    QCOMPARE(inGames, (QList<Row>{{"Back", 2, "back"}, {"Cards", 0, "blue"}}));
    QVERIFY(backInGames);
    QVERIFY(!backAtTheTop);
    QCOMPARE(rowsAtTheTop, 4);

    // A pick ends the menu with the shortcut's path.
    const QString chosen = run(tree, [](ProgramsMenuAccess &menu) {
        ModalAnswerer::tapRow(menu.rowList(), 2);
        ModalAnswerer::tapRow(menu.rowList(), 2);
    });
    QCOMPARE(chosen, QDir(tree).absoluteFilePath("calc.lnk"));
}

void tst_ProgramsMenu::onlyRegularFilesAreShortcuts()
{
    // A FIFO, a link to one and a broken link are no shortcuts: not listed, never read.
    // A link to a shortcut is one; a folder whose "icon.lnk" is a FIFO shows the folder
    // icon.
    FifoTrap fifo(tree + "/evil.lnk");
    QVERIFY(fifo.isMade());
    FifoTrap folderIcon(tree + "/Office/icon.lnk");
    QVERIFY(folderIcon.isMade());
    FifoTrap pipe(tmp->path() + "/pipe");
    QVERIFY(pipe.isMade());
    QVERIFY(QFile::link(tmp->path() + "/pipe", tree + "/piped.lnk"));
    QVERIFY(QFile::link(tree + "/nowhere", tree + "/broken.lnk"));
    QVERIFY(QFile::link(tree + "/calc.lnk", tree + "/linked.lnk"));
    QList<Row> seen;
    run(tree, [&](ProgramsMenuAccess &menu) { seen = rows(menu); });
    QCOMPARE(seen, (QList<Row>{{"Games", 1, "green"}, {"Office", 1, "folder"}, {"calc", 0, "red"},
                               {"linked", 0, "red"}, {"notes", 0, "none"}}));
    QVERIFY(!fifo.sprung());
    QVERIFY(!folderIcon.sprung());
    QVERIFY(!pipe.sprung());
}

void tst_ProgramsMenu::listingCacheFollowsTheFolderTime()
{
    const QStringList before{"Games", "Office", "calc", "notes"};
    QCOMPARE(names(tree), before);
    // A shortcut added without a change of the folder's time: the cached listing.
    QVERIFY(addQuietly(tree, "zap.lnk", Document));
    QCOMPARE(names(tree), before);
    // A subfolder is read every time.
    QCOMPARE(names(tree, "Games"), (QStringList{"Back", "Cards"}));
    QVERIFY(addQuietly(tree + "/Games", "Chess.lnk", Document));
    QCOMPARE(names(tree, "Games"), (QStringList{"Back", "Cards", "Chess"}));
    // The folder's time changes: read again.
    QVERIFY(setFolderTime(tree, 1000000010000));
    QCOMPARE(names(tree), QStringList(before) << "zap");
    // With the listing cache off, a start folder is read every time and nothing is kept.
    ProgramsMenu::purgeCaches(QString());
    ProgramsMenu::useCache = false;
    names(tree);
    QVERIFY(addQuietly(tree, "zz.lnk", Document));
    QCOMPARE(names(tree), QStringList(before) << "zap" << "zz");
}

void tst_ProgramsMenu::iconCache()
{
    const QStringList all{"games.dll", "calc.exe"}; // "notes" names no program
    QCOMPARE(extractions([&] { run(tree, [](ProgramsMenuAccess &) {}); }), all);
    // Cached, null icons included: nothing extracted again, even with a changed folder.
    QVERIFY(setFolderTime(tree, folderTime(tree) + 5));
    QVERIFY(IconFiles::write(tree + "/calc.lnk", "20#" + tmp->path().toUtf8() + "/icons/cards.exe"));
    QList<Row> seen;
    QCOMPARE(extractions([&] { run(tree, [&](ProgramsMenuAccess &menu) { seen = rows(menu); }); }), QStringList());
    QCOMPARE(seen.at(2).icon, QStringLiteral("red")); // the old icon, until purged
    // Subfolders' icons are never cached.
    QCOMPARE(extractions([&] { names(tree, "Games"); }), QStringList{"cards.exe"});
    QCOMPARE(extractions([&] { names(tree, "Games"); }), QStringList{"cards.exe"});
    ProgramsMenu::purgeIconsCache();
    QCOMPARE(extractions([&] { run(tree, [&](ProgramsMenuAccess &menu) { seen = rows(menu); }); }),
             (QStringList{"games.dll", "cards.exe"}));
    QCOMPARE(seen.at(2).icon, QStringLiteral("blue"));
}

void tst_ProgramsMenu::configChangedWithCachingOff()
{
    const QString start = programs();
    QVERIFY(makeTree(start));
    QVERIFY(setFolderTime(start, 1000000000000));
    run(start, [](ProgramsMenuAccess &) {});
    run(tree, [](ProgramsMenuAccess &) {});
    QVERIFY(addQuietly(start, "new.lnk", Document));
    QVERIFY(addQuietly(tree, "new.lnk", Document));

    QSettings settings;
    settings.setValue("main/useProgramsCache", false);
    settings.setValue("main/useProgramsIconCache", false);
    settings.sync();
    KSCommandProvider::instance()->configChanged();
    QVERIFY(!ProgramsMenu::useCache);
    QVERIFY(!ProgramsMenu::useIconsCache);
    // Every listing and every icon is gone: read and extracted again.
    for (const QString &folder : {start, tree}) {
        QStringList listed;
        const QStringList extracted = extractions([&] { listed = names(folder); });
        QVERIFY2(listed.contains("new"), qPrintable(folder));
        QCOMPARE(extracted, (QStringList{"games.dll", "calc.exe"}));
    }

    // Caching on again: the Programs folder is listed ahead of time.
    settings.setValue("main/useProgramsCache", true);
    settings.sync();
    KSCommandProvider::instance()->configChanged();
    QVERIFY(ProgramsMenu::useCache);
    QVERIFY(addQuietly(start, "later.lnk", Document));
    const QStringList listed = names(start);
    QVERIFY(listed.contains("new"));
    QVERIFY(!listed.contains("later"));
}

void tst_ProgramsMenu::clearProgramsFolderCacheDropsOnlyPrograms()
{
    const QString start = programs();
    QVERIFY(makeTree(start));
    QVERIFY(setFolderTime(start, 1000000000000));
    f.run(QStringLiteral("KSCmd.cacheProgramsFolder(); KSCmd.cacheProgramsFolder('%1');").arg(tree));
    QVERIFY(addQuietly(start, "new.lnk", Document));
    QVERIFY(addQuietly(tree, "new.lnk", Document));
    FunctionArguments none;
    KSCommandProvider::instance()->clearProgramsFolderCache(&none);
    QVERIFY(names(start).contains("new"));
    QVERIFY(!names(tree).contains("new"));
    // The same with the folder named.
    FunctionArguments named({QScriptValue(tree)});
    KSCommandProvider::instance()->clearProgramsFolderCache(&named);
    QVERIFY(names(tree).contains("new"));
    QVERIFY(MessageBoxes::records().empty());
}

void tst_ProgramsMenu::openProgramsFolder_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("folder"); // "$PROGRAMS", "$TREE" or relative to the application directory
    QTest::addColumn<bool>("pick");
    QTest::newRow("no argument, cancelled") << "" << "$PROGRAMS" << false;
    QTest::newRow("a number: the Programs folder") << "5" << "$PROGRAMS" << true;
    QTest::newRow("a folder") << "'$TREE'" << "$TREE" << true;
    QTest::newRow("a relative folder") << "'menu'" << "menu" << true;
}

void tst_ProgramsMenu::openProgramsFolder()
{
    QFETCH(QString, argument);
    QFETCH(QString, folder);
    QFETCH(bool, pick);
    folder.replace("$PROGRAMS", programs()).replace("$TREE", tree);
    if (!folder.startsWith('/'))
        folder = f.path(folder);
    QVERIFY(makeTree(folder));
    // The settings decide the caches when the menu opens.
    QSettings().setValue("main/useProgramsIconCache", true);
    QString shown;
    modal.whenShown<ProgramsMenu>([&shown, pick](ProgramsMenu *menu) {
        // The folder on screen: where its shortcut rows are.
        FlickList *list = menu->findChild<FlickList *>();
        shown = QFileInfo(qobject_cast<FLProgramItem *>(list->item(2))->path).absolutePath();
        if (pick) {
            ModalAnswerer::tapRow(list, 2);
            ModalAnswerer::tapRow(list, 2);
        } else {
            menu->findChild<QAction *>(QStringLiteral("actionExit"))->trigger();
        }
    });
    f.run("KSCmd.openProgramsFolder(" + argument.replace("$TREE", tree) + ");");
    f.settle();
    QCOMPARE(QDir::cleanPath(shown), QDir::cleanPath(folder));
    QVERIFY(ProgramsMenu::useCache);
    QVERIFY(ProgramsMenu::useIconsCache);
    QString launched = QDir(folder).absoluteFilePath("calc.lnk");
    launched.replace('/', '\\');
    QCOMPARE(launches.launched(), pick ? QStringList{launched} : QStringList());
}

void tst_ProgramsMenu::folderCommandsArguments_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("box");
    QTest::newRow("open with two") << "KSCmd.openProgramsFolder('a', 'b')" << "openProgramsFolder";
    QTest::newRow("cache with two") << "KSCmd.cacheProgramsFolder(1, 2)" << "cacheProgramsFolder";
}

void tst_ProgramsMenu::folderCommandsArguments()
{
    QFETCH(QString, script);
    QFETCH(QString, box);
    bool shown = false;
    modal.whenShown<ProgramsMenu>([&shown](ProgramsMenu *menu) {
        shown = true;
        menu->close();
    });
    f.run(script);
    f.settle();
    QVERIFY(!shown);
    const std::vector<MessageBoxes::Record> boxes = MessageBoxes::records();
    QCOMPARE(int(boxes.size()), 1);
    QCOMPARE(boxes.at(0).title, std::string("Error"));
    QCOMPARE(QString::fromStdString(boxes.at(0).text), box + ": Invalid function arguments.");
}

QTEST_MAIN(tst_ProgramsMenu)
#include "tst_ProgramsMenu.moc"

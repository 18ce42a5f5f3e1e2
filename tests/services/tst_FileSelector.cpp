/*
 * Tests of the file picker, run over a small folder tree rebuilt in a fresh temporary folder for
 * every test. Most tests go through run, which queues the test's steps to run once the picker's
 * own loop has begun, then reads what the picker returned after the loop ends. The steps act on
 * the picker as a user would: tap finds a row by its text through rows and rowOf, and trigger
 * fires a menu action found by its object name. The values the steps record are compared only
 * after run returns. rowDrawing alone paints a single row into an image, with no picker shown.
 */
#include "FLFileItem.h"
#include "FileSelector.h"
#include "FlickList.h"
#include "ListTaps.h"
#include "MessageBoxes.h"
#include "RecordingApplication.h"
#include "SystemMetrics.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

// The file picker, linked from outside the plug-in as the configurator links it, driven
// from inside its own loop (taps on rows, its menu actions, hiding it) over a temporary
// folder tree. Every test ends the window, so every modal loop returns. Text widths and
// pixel positions of text are never compared: the row font falls back to the system's.
class FileSelectorAccess : public FileSelector
{
public:
    FileSelectorAccess() : FileSelector(nullptr) {}
    using FileSelector::currentFolder;
    // The window's list, as any child widget is found.
    FlickList *rowList() { return findChild<FlickList *>(); }
};

// Each test slot gets a new temporary folder and application object from init, which cleanup drops
// again.
class tst_FileSelector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void answers_data();
    void answers();
    void menus_data();
    void menus();
    void goingUp_data();
    void goingUp();
    void goingDown_data();
    void goingDown();
    void backslashStartFolder_data();
    void backslashStartFolder();
    void startFolderResolved_data();
    void startFolderResolved();
    void linkLoopIsNoFile();
    void filters_data();
    void filters();
    void preselection();
    void firstTapOnlySelects();
    void styleTellsFoldersFromFiles();
    void rowDrawing_data();
    void rowDrawing();

private:
    using Steps = std::function<void(FileSelectorAccess &)>;
    // Shows a picker (list overload) and runs `steps` inside its loop.
    QString run(const QString &start, bool showFolders, const QStringList &filters, bool selectFolder,
                bool allowNone, const QString &currentName, const Steps &steps);
    // Defaults for the common case: folders shown, every file through "*.*", no folder picking, no
    // "None" answer and no preselected name.
    QString run(const QString &start, const Steps &steps)
    {
        return run(start, true, {"*.*"}, false, false, QString(), steps);
    }
    // The texts of all rows in list order, so position i of the result is row i of the list.
    static QStringList rows(FileSelectorAccess &s);
    // Uses QStringList::indexOf, so the answer is -1 when no row shows the text, and the first
    // match when several do.
    static int rowOf(FileSelectorAccess &s, const QString &text);
    static bool tap(FileSelectorAccess &s, const QString &text);
    static void trigger(FileSelectorAccess &s, const char *action);
    // Creates an empty file at the relative path, making its folders first; false if either step
    // fails.
    bool write(const QString &relative);
    // With no argument the result ends in a slash, e.g. "<tmp>/"; path("My Documents") has no
    // closing slash.
    QString path(const QString &relative = QString()) const { return dir->path() + QLatin1Char('/') + relative; }

    // Remade by init for each test, so every test starts from the same eight files.
    std::unique_ptr<QTemporaryDir> dir;
    // Built on the source tree's application directory, where the picker's styles are found.
    std::unique_ptr<RecordingApplication> app;
};

void tst_FileSelector::initTestCase()
{
    // Test mode makes QStandardPaths return test locations instead of the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(MessageBoxes::sinkActive());
}

void tst_FileSelector::init()
{
    // Every test starts on a 240 by 320 screen.
    QVERIFY(SystemMetrics::setScreenSize(240, 320));
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // The default application directory holds the picker's styles.
    app = std::make_unique<RecordingApplication>(QStringLiteral(KESTROX_SOURCE_DIR "/appdir"));
    // The tree mixes folders, nested folders, a file without extension, a hidden file and a hidden
    // folder; the listings in menus show ".hid.png" but never ".hidden".
    for (const char *f : {"My Documents/Music/song.mp3", "My Documents/Music/Live/x.mp3", "My Documents/b.png",
                          "My Documents/a.jpg", "My Documents/noext", "My Documents/.hid.png",
                          "My Documents/Pictures/p.jpg", "My Documents/.hidden/y"})
        QVERIFY(write(QLatin1String(f)));
}

void tst_FileSelector::cleanup()
{
    // The application object goes first, then the folder and all it holds.
    app.reset();
    dir.reset();
}

bool tst_FileSelector::write(const QString &relative)
{
    const QString file = path(relative);
    QFile f(file);
    // The && stops at a failed mkpath, so no file is opened then; opening for writing creates the
    // empty file, and QFile closes it when it goes out of scope.
    return QDir().mkpath(QFileInfo(file).absolutePath()) && f.open(QIODevice::WriteOnly);
}

QString tst_FileSelector::run(const QString &start, bool showFolders, const QStringList &filters, bool selectFolder,
                              bool allowNone, const QString &currentName, const Steps &steps)
{
    FileSelectorAccess selector;
    // With a zero delay the lambda runs only once an event loop handles events, which here is the
    // picker's own loop started by show; binding it to the selector drops it if the selector is
    // gone first.
    QTimer::singleShot(0, &selector, [&] {
        steps(selector);
        // Whatever the steps left open ends here, so the loop always returns.
        if (selector.isVisible())
            selector.close();
    });
    // Returns only when the picker's window ends, after the queued steps have run.
    selector.show(start, showFolders, filters, selectFolder, allowNone, currentName);
    // Empty when the picker was left without an answer, as the Cancel and hide rows of answers
    // expect.
    return selector.selectedPath;
}

QStringList tst_FileSelector::rows(FileSelectorAccess &s)
{
    QStringList out;
    // Each row is taken to be an FLFileItem.
    for (int i = 0; i < s.rowList()->count(); ++i)
        out << qobject_cast<FLFileItem *>(s.rowList()->item(i))->text;
    return out;
}

int tst_FileSelector::rowOf(FileSelectorAccess &s, const QString &text)
{
    return rows(s).indexOf(text);
}

// A tap on the row showing `text`; false when there is none. It runs inside the picker's
// loop, where no check can end the test: the test's checks of what the picker gave fail.
bool tst_FileSelector::tap(FileSelectorAccess &s, const QString &text)
{
    // rowOf gives -1 for a missing text, and item gives null for it, which the next check catches.
    IFlickListItem *item = s.rowList()->item(rowOf(s, text));
    if (!item)
        return false;
    // The point is in row coordinates: 20 pixels in, halfway down the row.
    ListTaps::tap(s.rowList(), item, QPointF(20, item->height() / 2));
    return true;
}

void tst_FileSelector::trigger(FileSelectorAccess &s, const char *action)
{
    // A name that matches no action does nothing, so a wrong name shows up only as a failed
    // comparison afterwards.
    if (QAction *a = s.findChild<QAction *>(QLatin1String(action)))
        a->trigger();
}

void tst_FileSelector::answers_data()
{
    QTest::addColumn<bool>("selectFolder");
    QTest::addColumn<bool>("allowNone");
    QTest::addColumn<QString>("steps"); // taps ("row") and actions ("!action"), or "hide"
    QTest::addColumn<QString>("expected");
    // b.png is picked with the second tap.
    QTest::newRow("a file tapped twice") << false << false << "b.png b.png" << "<docs>/b.png";
    QTest::newRow("a file after entering a folder") << false << false << "Music Music song.mp3 song.mp3"
                                                  << "<docs>/Music/song.mp3";
    QTest::newRow("Select on a folder row") << true << false << "Music !actionSelect" << "<docs>";
    // Select on the ".." row gives no answer.
    QTest::newRow("Select on the .. row") << true << false << ".. !actionSelect" << "";
    QTest::newRow("None") << false << true << "a.jpg !actionSelect" << "None";
    QTest::newRow("None on a folder row") << false << true << "Music !actionSelect" << "None";
    QTest::newRow("Cancel") << false << true << "a.jpg !actionExit" << "";
    QTest::newRow("hidden") << false << true << "a.jpg hide" << "";
    // With folder picking on, a twice-tapped file gives no answer and the window stays open.
    QTest::newRow("a file tapped with select folder") << true << false << "Music Music x.mp3 x.mp3" << "";
}

void tst_FileSelector::answers()
{
    QFETCH(bool, selectFolder);
    QFETCH(bool, allowNone);
    QFETCH(QString, steps);
    QFETCH(QString, expected);
    bool stillOpen = false;
    const QString answer =
        run(path("My Documents"), true, {"*.*"}, selectFolder, allowNone, QString(), [&](FileSelectorAccess &s) {
            // Steps run in order; a tap is skipped once the window is gone or when no row shows
            // that text, so later words cannot act on a closed picker.
            for (const QString &step : steps.split(QLatin1Char(' '))) {
                if (step == QLatin1String("hide"))
                    s.hide();
                else if (step.startsWith(QLatin1Char('!')))
                    trigger(s, qPrintable(step.mid(1)));
                else if (s.isVisible() && rowOf(s, step) >= 0)
                    tap(s, step);
            }
            // Read before run closes whatever the steps left open.
            stillOpen = s.isVisible();
        });
    // E.g. "<docs>/b.png" becomes "<tmp>/My Documents/b.png".
    QCOMPARE(answer, QString(expected).replace(QStringLiteral("<docs>"), path("My Documents")));
    // Only the file tapped with select folder set leaves the window open.
    QCOMPARE(stillOpen, steps.endsWith(QLatin1String("x.mp3")));
}

// Menu bar actions are listed as "objectName=text" in their order. The Select action reads "None"
// only when a file is wanted and None is allowed; with folder picking on, files are not listed.
void tst_FileSelector::menus_data()
{
    QTest::addColumn<bool>("selectFolder");
    QTest::addColumn<bool>("allowNone");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<bool>("filesListed");
    QTest::newRow("files") << false << false << QStringList{"actionExit=Cancel"} << true;
    QTest::newRow("files or None") << false << true << QStringList{"actionExit=Cancel", "actionSelect=None"} << true;
    QTest::newRow("a folder") << true << false << QStringList{"actionExit=Cancel", "actionSelect=Select"} << false;
    QTest::newRow("a folder, None allowed") << true << true << QStringList{"actionExit=Cancel", "actionSelect=Select"}
                                            << false;
}

void tst_FileSelector::menus()
{
    QFETCH(bool, selectFolder);
    QFETCH(bool, allowNone);
    QFETCH(QStringList, actions);
    QFETCH(bool, filesListed);
    QStringList seen;
    QStringList shown;
    QString title;
    Qt::WindowModality modality = Qt::NonModal;
    run(path("My Documents"), true, {"*.*"}, selectFolder, allowNone, QString(), [&](FileSelectorAccess &s) {
        // The menu bar is found by its object name; each step records the state as shown, then
        // ends the window.
        const QList<QAction *> list = s.findChild<QMenuBar *>(QStringLiteral("menuBar"))->actions();
        for (QAction *a : list)
            seen << a->objectName() + QLatin1Char('=') + a->text();
        shown = rows(s);
        title = s.windowTitle();
        modality = s.windowModality();
        trigger(s, "actionExit");
    });
    QCOMPARE(seen, actions);
    QCOMPARE(title, QStringLiteral("File Browser"));
    QCOMPARE(modality, Qt::ApplicationModal);
    // Folders first (".." on top, sorted without regard to case), then the files.
    const QStringList folders = {"..", "Music", "Pictures"};
    const QStringList files = {".hid.png", "a.jpg", "b.png", "noext"};
    // E.g. with files listed the rows are "..", "Music", "Pictures", ".hid.png", "a.jpg", "b.png",
    // "noext".
    QCOMPARE(shown, filesListed ? folders + files : folders);
}

// Each start is followed by two ".." taps. "/Windows" rises to "/", a closing slash or backslash
// is dropped before going up, and "Windows", which has no separator at all, stays where it is.
void tst_FileSelector::goingUp_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("after");
    QTest::newRow("first level to the root") << "/Windows" << "/";
    QTest::newRow("closing slash") << "<tmp>/My Documents/Music/" << "<tmp>/My Documents";
    QTest::newRow("no closing slash") << "<tmp>/My Documents/Music" << "<tmp>/My Documents";
    QTest::newRow("closing backslash") << "<tmp>/My Documents\\" << "<tmp>";
    QTest::newRow("no slash reloads itself") << "Windows" << "Windows";
}

void tst_FileSelector::goingUp()
{
    QFETCH(QString, start);
    QFETCH(QString, after);
    start.replace(QStringLiteral("<tmp>"), dir->path());
    after.replace(QStringLiteral("<tmp>"), dir->path());
    QString folder;
    QStringList shown;
    run(start, [&](FileSelectorAccess &s) {
        // The first tap selects the ".." row and the second opens it.
        tap(s, QStringLiteral(".."));
        tap(s, QStringLiteral(".."));
        folder = s.currentFolder;
        shown = rows(s);
        trigger(s, "actionExit");
    });
    QCOMPARE(folder, after);
    // A folder text of one character has no ".." row.
    QCOMPARE(shown.contains(QStringLiteral("..")), after.size() > 1);
}

// The closing slash must not change where Music leads: both rows end in the same folder.
void tst_FileSelector::goingDown_data()
{
    QTest::addColumn<QString>("start");
    QTest::newRow("without closing slash") << "<tmp>/My Documents";
    QTest::newRow("with closing slash") << "<tmp>/My Documents/";
}

void tst_FileSelector::goingDown()
{
    QFETCH(QString, start);
    start.replace(QStringLiteral("<tmp>"), dir->path());
    QString folder;
    QStringList shown;
    run(start, [&](FileSelectorAccess &s) {
        tap(s, QStringLiteral("Music"));
        tap(s, QStringLiteral("Music"));
        folder = s.currentFolder;
        shown = rows(s);
        trigger(s, "actionExit");
    });
    QCOMPARE(folder, path("My Documents/Music"));
    // The Live folder comes before the file; Live's own x.mp3 is not listed here.
    QCOMPARE(shown, QStringList({"..", "Live", "song.mp3"}));
}

// Folders given with backslashes must list the same rows and go up one folder at a time.
void tst_FileSelector::backslashStartFolder_data()
{
    QTest::addColumn<QString>("start"); // "<tmp>" with "\\" separators, or as it stands
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("up"); // the folder after ".."

    QTest::newRow("device style throughout") << "<\\tmp>\\My Documents"
                                             << QStringList{"..", "Music", "Pictures", ".hid.png", "a.jpg", "b.png", "noext"}
                                             << "<tmp>";
    QTest::newRow("device style at the end") << "<tmp>/My Documents\\Music" << QStringList{"..", "Live", "song.mp3"}
                                             << "<tmp>/My Documents";
}

void tst_FileSelector::backslashStartFolder()
{
    QFETCH(QString, start);
    QFETCH(QStringList, rows);
    QFETCH(QString, up);
    // The temporary path with its slashes turned into backslashes, so every separator of the start
    // folder is a backslash.
    start.replace(QStringLiteral("<\\tmp>"), QString(dir->path()).replace(QLatin1Char('/'), QLatin1Char('\\')));
    start.replace(QStringLiteral("<tmp>"), dir->path());
    up.replace(QStringLiteral("<tmp>"), dir->path());
    QStringList shown;
    QString after;
    run(start, [&](FileSelectorAccess &s) {
        // Qualified because the local rows list hides the static member of the same name.
        shown = tst_FileSelector::rows(s);
        tap(s, QStringLiteral(".."));
        tap(s, QStringLiteral(".."));
        after = s.currentFolder;
        trigger(s, "actionExit");
    });
    QCOMPARE(shown, rows);
    // ".." goes up one folder: not nowhere, nor past the last "\\" to the one before.
    QCOMPARE(after, up);
}

// "." and ".." in the start folder are resolved: the ".." row of "<tmp>/My Documents/.."
// leads above <tmp> (it led down into "<tmp>/My Documents").
void tst_FileSelector::startFolderResolved_data()
{
    // The start folder as given, the folder the picker shows for it, and the folder reached from
    // there through its ".." row.
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("up");
    QTest::newRow("..") << "<tmp>/My Documents/Music/.." << "<tmp>/My Documents" << "<tmp>";
    QTest::newRow(". and doubled separators") << "<tmp>//My Documents/./Music" << "<tmp>/My Documents/Music"
                                             << "<tmp>/My Documents";
}

void tst_FileSelector::startFolderResolved()
{
    QFETCH(QString, start);
    QFETCH(QString, shown);
    QFETCH(QString, up);
    // The same "<tmp>" replacement is applied to each of the three texts.
    for (QString *text : {&start, &shown, &up})
        text->replace(QStringLiteral("<tmp>"), dir->path());
    QString first;
    QString after;
    run(start, [&](FileSelectorAccess &s) {
        // Read before any tap, so it is the start folder as the picker resolved it.
        first = s.currentFolder;
        tap(s, QStringLiteral(".."));
        tap(s, QStringLiteral(".."));
        after = s.currentFolder;
        trigger(s, "actionExit");
    });
    QCOMPARE(first, shown);
    QCOMPARE(after, up);
}

// A link to its own folder can be walked down until the system gives up resolving the
// path (40 links); the row there leads nowhere and is neither file nor folder: tapping it
// picks nothing (it was picked as a file "<tmp>/loop/l/l/.../l").
void tst_FileSelector::linkLoopIsNoFile()
{
    QVERIFY(QDir().mkpath(path("loop")));
    // The link "loop/l" points at "loop" itself, so "loop/l/l/..." is the same folder again at
    // every level.
    QVERIFY(QFile::link(path("loop"), path("loop/l")));
    int kind = -1;
    bool stillOpen = false;
    const QString answer = run(path("loop"), [&](FileSelectorAccess &s) {
        // At most 100 levels, which the system's limit of 40 links ends well before.
        for (int level = 0; level < 100; ++level) {
            const auto *row = qobject_cast<FLFileItem *>(s.rowList()->item(rowOf(s, QStringLiteral("l"))));
            if (!row)
                break;
            // The walk goes on while the tapped row had kind 1; the first other kind ends it, and
            // the test expects that kind to be 2.
            kind = row->kind;
            tap(s, QStringLiteral("l"));
            tap(s, QStringLiteral("l"));
            if (kind != 1)
                break;
        }
        stillOpen = s.isVisible();
    });
    QCOMPARE(kind, 2);
    // Tapping the kind-2 row twice neither closed the window nor gave an answer.
    QVERIFY(stillOpen);
    QCOMPARE(answer, QString());
}

// Filters come as one text with ";" between patterns. An empty text lists every file, but
// "*.jpg;;" lists only a.jpg, so its empty pieces match no file.
void tst_FileSelector::filters_data()
{
    QTest::addColumn<QString>("filters");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("two filters") << "*.jpg;*.png" << QStringList{".hid.png", "a.jpg", "b.png"};
    QTest::newRow("empty means every file") << "" << QStringList{".hid.png", "a.jpg", "b.png", "noext"};
    QTest::newRow("empty pieces are kept") << "*.jpg;;" << QStringList{"a.jpg"};
}

void tst_FileSelector::filters()
{
    QFETCH(QString, filters);
    QFETCH(QStringList, files);
    FileSelectorAccess selector;
    QStringList shown;
    // Called directly instead of through run, which takes a list of filters, not a text.
    QTimer::singleShot(0, &selector, [&] {
        shown = rows(selector);
        trigger(selector, "actionExit");
    });
    // The text overload, as the script command calls it; folders left out.
    selector.show(path("My Documents"), false, filters, false, false, QString());
    // Without folders shown no ".." or folder rows appear, only the matching files.
    QCOMPARE(shown, files);
}

// Only an exact name preselects its row: "b.PNG", which differs only in case, selects nothing, nor
// does a name with no file.
void tst_FileSelector::preselection()
{
    for (const QString &name : {QStringLiteral("b.png"), QStringLiteral("b.PNG"), QStringLiteral("missing")}) {
        // Starts as "none", so a null selection can be told from any row text.
        QString selected = QStringLiteral("none");
        run(path("My Documents"), true, {"*.*"}, false, false, name, [&](FileSelectorAccess &s) {
            if (auto *row = qobject_cast<FLFileItem *>(s.rowList()->selected()))
                selected = row->text;
            trigger(s, "actionExit");
        });
        QCOMPARE(selected, name == QLatin1String("b.png") ? name : QStringLiteral("none"));
    }
}

void tst_FileSelector::firstTapOnlySelects()
{
    bool openAfterOneTap = false;
    QString selectedAfterOneTap;
    bool openAfterMenuWithoutSelection = false;
    const QString answer = run(path("My Documents"), true, {"*.*"}, false, true, QString(), [&](FileSelectorAccess &s) {
        trigger(s, "actionSelect"); // "None" with nothing selected does nothing
        openAfterMenuWithoutSelection = s.isVisible();
        tap(s, QStringLiteral("a.jpg"));
        openAfterOneTap = s.isVisible();
        // The first tap must have left a.jpg selected, or this reads through a null row.
        selectedAfterOneTap = qobject_cast<FLFileItem *>(s.rowList()->selected())->text;
        // The second tap picks a.jpg and ends the window, giving the full path as the answer.
        tap(s, QStringLiteral("a.jpg"));
    });
    QVERIFY(openAfterMenuWithoutSelection);
    QVERIFY(openAfterOneTap);
    QCOMPARE(selectedAfterOneTap, QStringLiteral("a.jpg"));
    QCOMPARE(answer, path("My Documents/a.jpg"));

    bool openAfterSelect = false;
    // With folder picking on and no row selected, Select leaves the window open.
    run(path("My Documents"), true, {"*.*"}, true, false, QString(), [&](FileSelectorAccess &s) {
        trigger(s, "actionSelect");
        openAfterSelect = s.isVisible();
        trigger(s, "actionExit");
    });
    QVERIFY(openAfterSelect);
}

// Folder and file rows differ in type (1 and 0) and get their fill colours from the styles, which
// must be set and differ.
void tst_FileSelector::styleTellsFoldersFromFiles()
{
    QColor folderFill;
    QColor fileFill;
    int folderKind = -1;
    int fileKind = -1;
    run(path("My Documents"), [&](FileSelectorAccess &s) {
        auto *folder = qobject_cast<FLFileItem *>(s.rowList()->item(rowOf(s, "Music")));
        auto *file = qobject_cast<FLFileItem *>(s.rowList()->item(rowOf(s, "a.jpg")));
        folderKind = folder->type();
        fileKind = file->type();
        folderFill = folder->property("NonSelectedFillColor").value<QColor>();
        fileFill = file->property("NonSelectedFillColor").value<QColor>();
        trigger(s, "actionExit");
    });
    QCOMPARE(folderKind, 1);
    QCOMPARE(fileKind, 0);
    QVERIFY(folderFill.isValid() && fileFill.isValid());
    QVERIFY(folderFill != fileFill);
}

// Without a background pixmap, a plain row is white with a grey outline and black text, and a
// selected row is blue with a blue outline and white text. Over a pixmap, the row draws neither
// fill nor outline, only its text.
void tst_FileSelector::rowDrawing_data()
{
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("pixmapDrawn"); // a style's background pixmap lies under the row
    QTest::addColumn<QColor>("fill");      // inside the row, left of the text
    QTest::addColumn<QColor>("corner");    // the top-left pixel: the outline, if any
    QTest::addColumn<QColor>("text");

    const QColor grey(192, 192, 192);
    const QColor blue(0, 128, 240);
    const QColor under(Qt::magenta); // what lay there before the row was drawn
    QTest::newRow("not selected") << false << false << QColor(Qt::white) << grey << QColor(Qt::black);
    QTest::newRow("selected") << true << false << blue << blue << QColor(Qt::white);
    QTest::newRow("not selected over a pixmap") << false << true << under << under << QColor(Qt::black);
    QTest::newRow("selected over a pixmap") << true << true << under << under << QColor(Qt::white);
}

void tst_FileSelector::rowDrawing()
{
    QFETCH(bool, selected);
    QFETCH(bool, pixmapDrawn);
    QFETCH(QColor, fill);
    QFETCH(QColor, corner);
    QFETCH(QColor, text);

    // A row standing alone, in no list, 120 pixels wide.
    FLFileItem row(QStringLiteral("Music"));
    row.setWidth(120);
    row.setSelected(selected);
    QImage image(120, 30, QImage::Format_ARGB32);
    // Magenta first, so any pixel the row leaves untouched can be seen.
    image.fill(Qt::magenta);
    {
        QPainter painter(&image);
        row.paintItem(&painter, nullptr, nullptr, pixmapDrawn);
    }
    // The corner, the middle of the left edge and the middle of the top edge all carry the outline
    // colour.
    QCOMPARE(image.pixelColor(0, 0), corner);
    QCOMPARE(image.pixelColor(0, 15), corner);
    QCOMPARE(image.pixelColor(60, 0), corner);
    // Left of the text (from x = 10) nothing but the fill, the outline aside; the text in
    // its own colour. Where its glyphs fall depends on the font found, so only that some
    // pixel has that colour is compared.
    int textPixels = 0;
    // Starting at 1 skips the top row and left column, where the outline lies.
    for (int y = 1; y < image.height(); ++y) {
        for (int x = 1; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Only pixels left of x = 8 must be fill, leaving a margin before the text starts at x
            // = 10.
            if (x < 8)
                QCOMPARE(c, fill);
            else if (c == text)
                ++textPixels;
        }
    }
    // At least one pixel right of that margin has the text colour.
    QVERIFY(textPixels > 0);
}

// QTEST_MAIN supplies main, and the moc include is needed because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_MAIN(tst_FileSelector)
#include "tst_FileSelector.moc"

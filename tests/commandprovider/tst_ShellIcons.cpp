#include "CommandFixture.h"
#include "DeviceIcons.h"
#include "DevicePaths.h"
#include "FLPickerItem.h"
#include "FifoTrap.h"
#include "FileSelector.h"
#include "FlickList.h"
#include "IconFiles.h"
#include "ModalAnswerer.h"
#include "PictureReader.h"
#include "Registry.h"
#include "SaveTarget.h"
#include "ShellIcons.h"

#include <QImageReader>
#include <QtTest>

// The shell icons: how a path, a shortcut and its target lead to the file and index the
// icon extraction is asked for (seen through the extraction's hook), the icons drawn from
// real ICO, PNG and bitmap files made by the tests (sizes, alpha, scaling, the resource
// library rules), and the script command extractIcon with its answers. Colours are
// compared with a tolerance: the images are scaled smoothly in places.
class tst_ShellIcons : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void shortcutTargets_data();
    void shortcutTargets();
    void relativeShortcutFromTheApplicationDirectory();
    void shortcutsThatAreNoFiles();
    void iconsOfAProgram();
    void shellLibraryIcons();
    void scaling_data();
    void scaling();
    void iconsAreDecodedWithinThePictureBounds();

    void extractIconAnswers_data();
    void extractIconAnswers();
    void extractIconArguments_data();
    void extractIconArguments();
    void extractIconCustomImage();
    void saveReplacesOnlyARegularFile_data();
    void saveReplacesOnlyARegularFile();

private:
    QString windowsFolder() const { return QString::fromStdString(DevicePaths::specialFolder(DevicePaths::Windows)); }
    // The extraction requests of `action`, as "file|index" with the temporary folder as
    // "$TMP" and the device's Windows folder as "$WIN".
    QStringList requests(const std::function<void()> &action);
    QString call(const QString &script);
    static QColor colourAt(const QPixmap &pixmap, int x, int y) { return pixmap.toImage().pixelColor(x, y); }
    static bool near(const QColor &a, const QColor &b)
    {
        return qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8 && qAbs(a.blue() - b.blue()) <= 8
            && qAbs(a.alpha() - b.alpha()) <= 8;
    }

    CommandFixture f;
    ModalAnswerer modal;
    std::unique_ptr<QTemporaryDir> tmp;
};

void tst_ShellIcons::initTestCase()
{
    QVERIFY(ManagerFixture::initTestCase());
}

void tst_ShellIcons::init()
{
    QVERIFY(f.init());
    QVERIFY(f.start());
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    f.run("var out = 'none'; function cb(v) { out = typeof v + ':' + v; }");
}

void tst_ShellIcons::cleanup()
{
    DeviceIcons::setHook(nullptr);
    SystemMetrics::setLogPixelsX(0);
    f.cleanup();
    tmp.reset();
}

QStringList tst_ShellIcons::requests(const std::function<void()> &action)
{
    QStringList seen;
    DeviceIcons::setHook([&seen](const std::string &file, int index) {
        seen << QString::fromStdString(file) + QLatin1Char('|') + QString::number(index);
    });
    action();
    DeviceIcons::setHook(nullptr);
    for (QString &s : seen) {
        s.replace(windowsFolder(), QStringLiteral("$WIN"));
        s.replace(tmp->path(), QStringLiteral("$TMP"));
    }
    return seen;
}

QString tst_ShellIcons::call(const QString &script)
{
    f.run("out = 'none';");
    f.run(script);
    f.settle();
    modal.stop();
    return f.run("out").toString();
}

void tst_ShellIcons::shortcutTargets_data()
{
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<QString>("registry"); // written to the device registry first
    QTest::addColumn<QStringList>("expected");

    const QString none;
    QTest::newRow("program with arguments") << "12#\\Windows\\calc.exe -x" << none
                                            << QStringList{"/Windows/calc.exe|0"};
    QTest::newRow("comment lines first") << ";made by hand\n;\n12#\\Windows\\calc.exe" << none
                                         << QStringList{"/Windows/calc.exe|0"};
    QTest::newRow("quoted path with arguments") << "40#\"\\Program Files\\My App\\app.exe\" -a \"b c\"" << none
                                                << QStringList{"/Program Files/My App/app.exe|0"};
    QTest::newRow("quote not closed") << "40#\"\\Program Files\\My App\\app.exe -a" << none << QStringList();
    QTest::newRow("a document") << "20#\\My Documents\\letter.txt" << none << QStringList();
    QTest::newRow("no #") << "\\Windows\\calc.exe" << none << QStringList();
    QTest::newRow("empty file") << "" << none << QStringList();
    QTest::newRow("icon of a library") << "30#\\Windows\\app.exe?\\Windows\\lib.dll,-5" << none
                                       << QStringList{"/Windows/lib.dll|-5"};
    QTest::newRow("icon spec without index") << "30#\\Windows\\app.exe?\\Windows\\lib.dll" << none << QStringList();
    QTest::newRow("bare library: the Windows folder") << "30#app.exe?lib.dll,2" << none
                                                      << QStringList{"$WIN/lib.dll|2"};
    QTest::newRow("class icon") << "30#\\Windows\\app.exe?:txtfile"
                                << "[HKEY_CLASSES_ROOT\\txtfile\\DefaultIcon]\n@=\"\\\\Windows\\\\doc.dll,-3\"\n"
                                << QStringList{"/Windows/doc.dll|-3"};
    QTest::newRow("class icon: dword default") << "30#\\Windows\\app.exe?:txtfile"
                                               << "[HKEY_CLASSES_ROOT\\txtfile\\DefaultIcon]\n@=dword:00000001\n"
                                               << QStringList();
    QTest::newRow("class icon: no class key") << "30#\\Windows\\app.exe?:nofile" << none
                                              << QStringList{"/Windows/app.exe|0"};
    QTest::newRow("registered application")
        << "5#:MSPOUTLOOK"
        << "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Shell\\Rai\\:MSPOUTLOOK]\n"
           "\"1\"=\"\\\"\\\\Windows\\\\poutlook.exe\\\" -s\"\n"
        << QStringList{"/Windows/poutlook.exe|0"};
    QTest::newRow("registered application, unquoted")
        << "5#:MSTASKS" << "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Shell\\Rai\\:MSTASKS]\n\"1\"=\"tasks.exe -t\"\n"
        << QStringList{"$WIN/tasks.exe|0"};
    QTest::newRow("application not registered") << "5#:NOAPP" << none << QStringList();
    QTest::newRow("application with a dword")
        << "5#:MSNUM" << "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Shell\\Rai\\:MSNUM]\n\"1\"=dword:00000005\n"
        << QStringList();
    QTest::newRow("ceshell.dll: shellres.dll") << "7#\\Windows\\app.exe?ceshell.dll,-7" << none
                                              << QStringList{"$WIN/shellres.dll|-7"};
    QTest::newRow("a program of this machine") << "1#$TMP/tool --flag" << none << QStringList{"$TMP/tool|0"};
    // A shortcut is a short file: a longer one is taken as a file of its own.
    const QString program = QStringLiteral("12#\\Windows\\calc.exe ");
    QTest::newRow("shortcut of 4 KB") << program + QString(4096 - program.size(), 'x') << none
                                      << QStringList{"/Windows/calc.exe|0"};
    QTest::newRow("longer file") << program + "\n" + QString(4096 - program.size(), ';') << none
                                 << QStringList{"$TMP/app.lnk|0"};
    QTest::newRow("a file that is no program") << "1#$TMP/notes --flag" << none << QStringList();
}

void tst_ShellIcons::shortcutTargets()
{
    QFETCH(QString, shortcut);
    QFETCH(QString, registry);
    QFETCH(QStringList, expected);
    if (!registry.isEmpty())
        QVERIFY(IconFiles::write(QString::fromStdString(DeviceFolder::file("registry.reg")),
                                 "REGEDIT4\n\n" + registry.toUtf8()));
    QVERIFY(IconFiles::write(tmp->path() + "/tool", "#!/bin/sh\n"));
    QVERIFY(QFile::setPermissions(tmp->path() + "/tool", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(IconFiles::write(tmp->path() + "/notes", "text"));
    const QString link = tmp->path() + "/app.lnk";
    QVERIFY(IconFiles::write(link, shortcut.replace("$TMP", tmp->path()).toUtf8()));
    QPixmap icon;
    QCOMPARE(requests([&] { icon = extractShellIcon(link, true, 0, 0, false); }), expected);
    QVERIFY(icon.isNull()); // none of those files is there
}

void tst_ShellIcons::relativeShortcutFromTheApplicationDirectory()
{
    QVERIFY(IconFiles::write(f.path("links/calc.lnk"), "12#\\Windows\\calc.exe"));
    QCOMPARE(requests([] { extractShellIcon(QStringLiteral("links/calc.lnk"), true, 0, 0, false); }),
             QStringList{"/Windows/calc.exe|0"});
    // A shortcut that cannot be read is taken as a file of its own.
    QCOMPARE(requests([] { extractShellIcon(QStringLiteral("links/none.lnk"), true, 0, 0, false); }),
             QStringList{f.path("links/none.lnk") + "|0"});
}

void tst_ShellIcons::shortcutsThatAreNoFiles()
{
    // A FIFO, a link to one and a huge file without a line break: none is read as a
    // shortcut (nor waited on), and extractIcon says it found no shortcut's icon.
    FifoTrap fifo(tmp->path() + "/fifo.lnk");
    QVERIFY(fifo.isMade());
    FifoTrap pipe(tmp->path() + "/pipe");
    QVERIFY(pipe.isMade());
    QVERIFY(QFile::link(tmp->path() + "/pipe", tmp->path() + "/piped.lnk"));
    {
        QFile huge(tmp->path() + "/huge.lnk");
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.write("12#\\Windows\\calc.exe ") > 0);
        QVERIFY(huge.resize(64 * 1024 * 1024)); // sparse: no disk is used
    }
    QVERIFY(IconFiles::program(windowsFolder() + "/calc.exe", {{32, Qt::red}}));
    for (const char *name : {"fifo.lnk", "piped.lnk", "huge.lnk"}) {
        const QString link = tmp->path() + QLatin1Char('/') + QLatin1String(name);
        QVERIFY2(extractShellIcon(link, true, 0, 0, false).isNull(), name);
        QCOMPARE(call("KSCmd.extractIcon(this, cb, '" + link + "', 'out.png', false, true);"), QStringLiteral("string:lnk"));
    }
    QVERIFY(!fifo.sprung());
    QVERIFY(!pipe.sprung());
    QVERIFY(!QFile::exists(f.path("out.png")));
    // The same call with a shortcut that is one.
    QVERIFY(IconFiles::write(tmp->path() + "/calc.lnk", "12#calc.exe"));
    QCOMPARE(call("KSCmd.extractIcon(this, cb, '" + tmp->path() + "/calc.lnk', 'out.png', false, true);"),
             QStringLiteral("string:true"));
    QVERIFY(QFile::exists(f.path("out.png")));
}

void tst_ShellIcons::iconsOfAProgram()
{
    // A bare name is a program of the device's Windows folder.
    const QColor red(220, 20, 20);
    const QColor halfBlue(0, 0, 255, 128);
    QVERIFY(IconFiles::program(windowsFolder() + "/calc.exe", {{16, halfBlue, false}, {32, red, true}}));
    const QPixmap large = extractShellIcon(QStringLiteral("calc.exe"), true, 0, 0, false);
    QCOMPARE(large.size(), QSize(32, 32));
    QVERIFY(near(colourAt(large, 16, 16), red));
    const QPixmap small = extractShellIcon(QStringLiteral("calc.exe"), false, 0, 0, false);
    QCOMPARE(small.size(), QSize(16, 16));
    QVERIFY2(near(colourAt(small, 8, 8), halfBlue), qPrintable(colourAt(small, 8, 8).name(QColor::HexArgb)));

    // Only a large icon: no small one; the large one is what a large request gets.
    QVERIFY(IconFiles::program(windowsFolder() + "/big.exe", {{32, red}}));
    QVERIFY(extractShellIcon(QStringLiteral("big.exe"), false, 0, 0, false).isNull());
    QVERIFY(!extractShellIcon(QStringLiteral("big.exe"), true, 0, 0, false).isNull());
    // Only a small one: a large request gets it at the small size.
    QVERIFY(IconFiles::program(windowsFolder() + "/tiny.exe", {{16, red}}));
    QCOMPARE(extractShellIcon(QStringLiteral("tiny.exe"), true, 0, 0, false).size(), QSize(16, 16));

    // A PNG file is its own icon at both sizes.
    QVERIFY(IconFiles::write(tmp->path() + "/picture.png", IconFiles::encoded(IconFiles::square(48, 48, red), "PNG")));
    QCOMPARE(extractShellIcon(tmp->path() + "/picture.png", false, 0, 0, false).size(), QSize(16, 16));
    QCOMPARE(extractShellIcon(tmp->path() + "/picture.png", true, 0, 0, false).size(), QSize(32, 32));
    // A broken image gives nothing.
    QVERIFY(IconFiles::write(tmp->path() + "/broken.png", QByteArray("\x89PNG\r\n\x1a\nbroken", 14)));
    QVERIFY(extractShellIcon(tmp->path() + "/broken.png", true, 0, 0, false).isNull());
}

void tst_ShellIcons::shellLibraryIcons()
{
    const QColor green(20, 160, 40);
    const QColor grey(100, 100, 100);
    QVERIFY(IconFiles::program(windowsFolder() + "/shellres.dll", {{32, green}}));
    QVERIFY(IconFiles::write(windowsFolder() + "/ceshell.dll", "library"));
    QVERIFY(near(colourAt(extractShellIcon(QStringLiteral("ceshell.dll"), true, 0, 0, false), 4, 4), green));

    // The plain library has no icon of the index: the variant for the screen's logical
    // pixels per inch has it ("shellres.192.dll" on VGA; "shellres.96.dll" is not there).
    QVERIFY(IconFiles::program(windowsFolder() + "/shellres.192.dll", {{64, grey}}, 4));
    QVERIFY(IconFiles::write(tmp->path() + "/vga.lnk", "7#x.exe?ceshell.dll,4"));
    bool none = false;
    QCOMPARE(requests([&] { none = extractShellIcon(tmp->path() + "/vga.lnk", true, 0, 0, false).isNull(); }),
             QStringList{"$WIN/shellres.dll|4"});
    QVERIFY(none);
    SystemMetrics::setScreenSize(480, 640);
    QPixmap vga;
    QCOMPARE(requests([&] { vga = extractShellIcon(tmp->path() + "/vga.lnk", true, 0, 0, false); }),
             (QStringList{"$WIN/shellres.dll|4", "$WIN/shellres.192.dll|4"}));
    QCOMPARE(vga.size(), QSize(64, 64));
    QVERIFY(near(colourAt(vga, 30, 30), grey));
}

void tst_ShellIcons::scaling_data()
{
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<QSize>("size");
    QTest::newRow("own size") << QSize(0, 0) << QSize(32, 32);
    QTest::newRow("both") << QSize(48, 20) << QSize(48, 20);
    QTest::newRow("width only") << QSize(20, 0) << QSize(20, 32);
    QTest::newRow("height only") << QSize(0, 10) << QSize(32, 10);
    QTest::newRow("same size") << QSize(32, 32) << QSize(32, 32);
    // Held to the bounds of pictures, the proportions kept: 9000 x 10 would be 288 MB.
    QTest::newRow("beyond the bounds") << QSize(9000, 10) << QSize(8192, 9);
    QTest::newRow("beyond the bounds, height only") << QSize(0, 20000) << QSize(13, 8192);
}

void tst_ShellIcons::scaling()
{
    QFETCH(QSize, asked);
    QFETCH(QSize, size);
    QVERIFY(IconFiles::program(windowsFolder() + "/calc.exe", {{32, Qt::red}}));
    QCOMPARE(extractShellIcon(QStringLiteral("calc.exe"), true, asked.width(), asked.height(), false).size(), size);
}

// Icons are decoded by the engine's picture decoder, within its bounds: one whose decode
// takes more than its budget gives no icon, and one stating more pixels than a picture
// may have gives none.
void tst_ShellIcons::iconsAreDecodedWithinThePictureBounds()
{
    QVERIFY(IconFiles::program(windowsFolder() + "/calc.exe", {{32, Qt::red}}));
    PictureReader::setProcessorBudget(0);
    const QPixmap overBudget = extractShellIcon(QStringLiteral("calc.exe"), true, 0, 0, false);
    PictureReader::setProcessorBudget(PictureReader::MaxDecodeProcessorMilliseconds);
    QVERIFY(overBudget.isNull());
    QVERIFY(!extractShellIcon(QStringLiteral("calc.exe"), true, 0, 0, false).isNull());

    QVERIFY(IconFiles::write(tmp->path() + "/huge.png", IconFiles::hugePng(20000, 20000)));
    QVERIFY(extractShellIcon(tmp->path() + "/huge.png", true, 0, 0, false).isNull());
}

void tst_ShellIcons::extractIconAnswers_data()
{
    QTest::addColumn<QString>("arguments"); // after this, cb
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QSize>("written");     // of "out/icon.png"; invalid: nothing written

    QTest::newRow("icon saved") << "'calc.exe', 'out/icon.png', false, true" << "string:true" << QSize(32, 32);
    QTest::newRow("small icon saved") << "'calc.exe', 'out/icon.png', false, false" << "string:true" << QSize(16, 16);
    QTest::newRow("saved at a size") << "'calc.exe', 'out/icon.png', false, true, 40, 0" << "string:true"
                                     << QSize(40, 32);
    QTest::newRow("program without icon") << "'\\\\Windows\\\\none.exe', 'out/icon.png', false, true"
                                          << "string:exe" << QSize();
    QTest::newRow("shortcut without icon") << "'none.lnk', 'out/icon.png', false, true" << "string:lnk" << QSize();
    QTest::newRow("script file") << "'calc.exe.mscr', 'out/icon.png', false, true" << "string:mscr" << QSize();
    QTest::newRow("library without icon") << "'none.dll', 'out/icon.png', false, true" << "string:true" << QSize();
    QTest::newRow("unknown target format") << "'calc.exe', 'out/icon.nope', false, true" << "string:exe" << QSize();
}

void tst_ShellIcons::extractIconAnswers()
{
    QFETCH(QString, arguments);
    QFETCH(QString, answer);
    QFETCH(QSize, written);
    QVERIFY(IconFiles::program(windowsFolder() + "/calc.exe", {{16, Qt::blue}, {32, Qt::red}}));
    QVERIFY(QDir().mkpath(f.path("out")));
    // The source is the device's program, named by its absolute path or as a bare name.
    arguments.replace("'calc.exe", "'" + windowsFolder() + "/calc.exe");
    QCOMPARE(call("KSCmd.extractIcon(this, cb, " + arguments + ");"), answer);
    QImageReader reader(f.path("out/icon.png"));
    QCOMPARE(reader.size(), written);
    QVERIFY(!QFile::exists(f.path("out/icon.nope")));
    QVERIFY(MessageBoxes::records().empty());
}

void tst_ShellIcons::extractIconArguments_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::newRow("five") << "this, cb, 'a.exe', 'b.png', false";
    QTest::newRow("seven") << "this, cb, 'a.exe', 'b.png', false, true, 10";
    QTest::newRow("nine") << "this, cb, 'a.exe', 'b.png', false, true, 10, 10, 1";
    QTest::newRow("number as argument 4") << "this, cb, 'a.exe', 'b.png', 1, true";
    QTest::newRow("number as source") << "this, cb, 5, 'b.png', false, true";
    QTest::newRow("no callback") << "this, 'cb', 'a.exe', 'b.png', false, true";
}

void tst_ShellIcons::extractIconArguments()
{
    QFETCH(QString, arguments);
    QCOMPARE(call("KSCmd.extractIcon(" + arguments + ");"), QStringLiteral("none"));
    const std::vector<MessageBoxes::Record> boxes = MessageBoxes::records();
    QCOMPARE(int(boxes.size()), 1);
    QCOMPARE(boxes.at(0).title, std::string("Error"));
    QCOMPARE(boxes.at(0).text, std::string("extractIcon: Invalid function arguments."));
}

void tst_ShellIcons::extractIconCustomImage()
{
    QVERIFY(IconFiles::program(windowsFolder() + "/calc.exe", {{32, Qt::red}}));
    QVERIFY(IconFiles::write(f.path("custom.png"), IconFiles::encoded(IconFiles::square(10, 10, Qt::green), "PNG")));
    const QString call = "KSCmd.extractIcon(this, cb, '" + windowsFolder() + "/calc.exe', 'icon.png', true, true";

    // No: the program's icon.
    MessageBoxes::queueAnswer(IDNO);
    QCOMPARE(this->call(call + ");"), QStringLiteral("string:true"));
    QCOMPARE(int(MessageBoxes::records().size()), 1);
    QCOMPARE(MessageBoxes::records().at(0).kind, MessageBoxes::Question);
    QCOMPARE(MessageBoxes::records().at(0).text, std::string("Do you want to select a custom Image?"));
    QVERIFY(near(QImage(f.path("icon.png")).pixelColor(5, 5), Qt::red));
    QFile::remove(f.path("icon.png"));

    // Yes, then the picker is cancelled: the program's icon too.
    MessageBoxes::queueAnswer(IDYES);
    modal.whenShown<FileSelector>([](FileSelector *s) { s->close(); });
    QCOMPARE(this->call(call + ");"), QStringLiteral("string:true"));
    QVERIFY(near(QImage(f.path("icon.png")).pixelColor(5, 5), Qt::red));

    // Yes and an image picked: the image, at the size asked for.
    const auto pickCustom = [](FileSelector *s) {
        FlickList *list = s->findChild<FlickList *>();
        for (int i = 0; i < list->count(); ++i) {
            auto *row = qobject_cast<FLPickerItem *>(list->item(i));
            if (row && row->text == QLatin1String("custom.png")) {
                list->select(row);
                s->clicked(row);
                return;
            }
        }
        s->close();
    };
    MessageBoxes::queueAnswer(IDYES);
    modal.whenShown<FileSelector>(pickCustom);
    QCOMPARE(this->call(call + ", 24, 12);"), QStringLiteral("string:true"));
    const QImage custom(f.path("icon.png"));
    QCOMPARE(custom.size(), QSize(24, 12));
    QVERIFY(near(custom.pixelColor(5, 5), Qt::green));

    // The picture picked turns into a FIFO before it is read: it is not read (nor waited
    // on), and the program's icon is saved instead.
    std::unique_ptr<FifoTrap> fifo;
    MessageBoxes::queueAnswer(IDYES);
    modal.whenShown<FileSelector>([this, &fifo](FileSelector *s) {
        FlickList *list = s->findChild<FlickList *>();
        for (int i = 0; i < list->count(); ++i) {
            auto *row = qobject_cast<FLPickerItem *>(list->item(i));
            if (row && row->text == QLatin1String("custom.png")) {
                QFile::remove(f.path("custom.png"));
                fifo = std::make_unique<FifoTrap>(f.path("custom.png"));
                list->select(row);
                s->clicked(row);
                return;
            }
        }
        s->close();
    });
    QCOMPARE(this->call(call + ");"), QStringLiteral("string:true"));
    QVERIFY(fifo && fifo->isMade());
    QVERIFY(!fifo->sprung());
    QVERIFY(near(QImage(f.path("icon.png")).pixelColor(5, 5), Qt::red));
    fifo.reset();
    QFile::remove(f.path("custom.png"));
    QFile::remove(f.path("icon.png"));

    // A picture of a few KB whose header states 20000 x 20000 pixels is not decoded (it
    // would take gigabytes): the program's icon is saved instead.
    QVERIFY(IconFiles::write(f.path("custom.png"), IconFiles::hugePng(20000, 20000)));
    MessageBoxes::queueAnswer(IDYES);
    modal.whenShown<FileSelector>(pickCustom);
    QCOMPARE(this->call(call + ", 24, 12);"), QStringLiteral("string:true"));
    const QImage refused(f.path("icon.png"));
    QCOMPARE(refused.size(), QSize(24, 12));
    QVERIFY(near(refused.pixelColor(5, 5), Qt::red));
}

void tst_ShellIcons::saveReplacesOnlyARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("regular file") << "regular file";
    for (const QString &kind : SaveTarget::kinds())
        QTest::newRow(qPrintable(kind)) << kind;
}

// The icon takes the place of a regular file at the target as a whole. Anything else
// standing there is refused and left as it is, with what it names: a save that follows
// a link replaced the file (or the FIFO) it names, or made one where a dangling link
// points, and a FIFO at the target was replaced by the icon.
void tst_ShellIcons::saveReplacesOnlyARegularFile()
{
    QFETCH(QString, kind);
    QVERIFY(IconFiles::program(windowsFolder() + "/calc.exe", {{32, Qt::red}}));
    const QString target = tmp->filePath(QStringLiteral("icon.png"));
    if (kind == QLatin1String("regular file")) {
        QVERIFY(ManagerFixture::write(target, "old"));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
        QVERIFY(saveShellIcon(windowsFolder() + "/calc.exe", target, true, 0, 0, 90));
        QCOMPARE(QImage(target).size(), QSize(32, 32));
        // The file's permissions stay, and no temporary is left beside it.
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
        QCOMPARE(QDir(tmp->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("icon.png")});
        return;
    }
    SaveTarget standing(tmp->path(), QStringLiteral("icon.png"), kind);
    QVERIFY(standing.isMade());
    const auto before = SaveTarget::snapshot(tmp->path());
    QVERIFY(!saveShellIcon(windowsFolder() + "/calc.exe", target, true, 0, 0, 90));
    QVERIFY(standing.fifoUnwritten());
    QCOMPARE(SaveTarget::snapshot(tmp->path()), before);
}

QTEST_MAIN(tst_ShellIcons)
#include "tst_ShellIcons.moc"

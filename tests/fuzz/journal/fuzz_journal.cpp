// The install journal, as the start's recovery takes it over: the input stands for
// "uninstall/install.journal" in an application directory that holds the person's files,
// another widget's files and record, a kept file, and a link to a folder outside, and for
// the journal of an uninstall set aside in "uninstall/unrestored-*", which the start tries
// again. Whatever the journals say, nothing outside the directory changes, nor the person's
// layout, the engine's screen file, the other widget's file (but by an uninstall of that
// widget) or the application's settings, and a journal that cannot be finished is the only
// thing left. The input also stands for the install window's notes of what it said once
// ("uninstall/install.notices"), which are read and written back as notes only.

#include "FuzzSupport.h"
#include "InstallNotices.h"
#include "RecordingApplication.h"
#include "WidgetPackage.h"

#include <QDirIterator>
#include <QSettings>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QString appDir()
{
    return FuzzSupport::folder() + QStringLiteral("app");
}

void put(const QString &relative, const QByteArray &bytes)
{
    FuzzSupport::write(relative, reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
}

// Everything under `folder` by path, with file contents; links as their targets.
QMap<QString, QByteArray> listing(const QString &folder)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        entries.insert(path, it.fileInfo().isSymLink() ? it.fileInfo().symLinkTarget().toUtf8()
                             : it.fileInfo().isDir() ? QByteArray("<folder>")
                             : file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return entries;
}

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "the journal's recovery changed %s\n", what);
        std::abort();
    }
}

} // namespace

// The offscreen platform's font set-up keeps a few blocks of fontconfig for the whole
// process; LeakSanitizer reports them at exit, after every input.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::application();
    QDir().mkpath(appDir());
    new RecordingApplication(appDir() + QLatin1Char('/')); // lives for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString app = appDir();
    QFile::remove(app + QStringLiteral("/linked"));
    QDir(app).removeRecursively();
    put(QStringLiteral("app/widgets.xml"), "<Widgets><Widget UniqueId=\"old\" Widget=\"objects/old.xml\"/></Widgets>");
    put(QStringLiteral("app/configurators/simple.xml"), "<Configurators/>");
    put(QStringLiteral("app/main.xml"), "<Root/>");
    put(QStringLiteral("app/layouts/LayoutP0.xml"), "<Layout/>");
    put(QStringLiteral("app/objects/old.xml"), "<Group/>");
    put(QStringLiteral("app/uninstall/old.xml"), "<Uninstall><File Name=\"" + app.toUtf8() + "/objects/old.xml\"/></Uninstall>");
    put(QStringLiteral("app/uninstall/install.kept/0"), "kept");
    put(QStringLiteral("outside/victim.txt"), "outside");
    put(QStringLiteral(".kx-unzip-0000aaaa0001"), "beside the directory");
    QDir().mkpath(FuzzSupport::folder() + QStringLiteral("outside/empty"));
    QFile::link(FuzzSupport::folder() + QStringLiteral("outside"), app + QStringLiteral("/linked"));
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    put(QStringLiteral("app/uninstall/install.journal"), input);
    put(QStringLiteral("app/uninstall/unrestored-20260101-000000/install.journal"), input);
    put(QStringLiteral("app/uninstall/install.notices"), input);
    QSettings settings;
    settings.setValue(QStringLiteral("main/keep"), 1);
    settings.sync();

    const QString outside = FuzzSupport::folder() + QStringLiteral("outside");
    const QMap<QString, QByteArray> outsideBefore = listing(outside);
    recoverInterruptedInstall();
    check(listing(outside) == outsideBefore, "a folder outside the directory");
    check(QFile::exists(FuzzSupport::folder() + QStringLiteral(".kx-unzip-0000aaaa0001")), "a file beside the directory");
    QFile layout(app + QStringLiteral("/layouts/LayoutP0.xml"));
    check(layout.open(QIODevice::ReadOnly) && layout.readAll() == "<Layout/>", "the person's layout");
    QFile screen(app + QStringLiteral("/main.xml"));
    check(screen.open(QIODevice::ReadOnly) && screen.readAll() == "<Root/>", "the engine's screen file");
    // The other widget's file goes only with the other widget (a committed uninstall of it).
    QFile others(app + QStringLiteral("/objects/old.xml"));
    check(!QFile::exists(app + QStringLiteral("/uninstall/old.xml"))
              || (others.open(QIODevice::ReadOnly) && others.readAll() == "<Group/>"),
          "another widget's file");
    check(QSettings().contains(QStringLiteral("main/keep")), "the application's settings");

    // A run that meets one thing keeps its note, whatever the notes held.
    const QString said = app + QStringLiteral("/main.xml");
    InstallNotices notices(app + QLatin1Char('/'));
    notices.isNew(said, QStringLiteral("said"));
    notices.save(true);
    check(!InstallNotices(app + QLatin1Char('/')).isNew(said, QStringLiteral("said")), "the notes, losing one");
    return 0;
}

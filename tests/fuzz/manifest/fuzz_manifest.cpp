// Fuzz target of the installer's two manifest readers: the input is read as a widget
// manifest and as a provider manifest. A recorded uninstall Name or a package path that
// leaves the application directory, an uninstall Name of the installer's own files or the
// person's layouts, or an Icon or Widget file that leaves "objects/"
// without a manifest error, aborts the run.
#include "Installer.h"
#include "InstallerManifestParser.h"
#include "InstallerProviderManifestParser.h"
#include "ProviderRequirement.h"
#include "RecordingApplication.h"

#include <QApplication>
#include <QDir>
#include <QXmlInputSource>
#include <QXmlSimpleReader>

#include <cstdio>
#include <cstdlib>

namespace {

QString appDir()
{
    return QDir::tempPath() + QStringLiteral("/kx-fuzz-manifest/app");
}

void check(bool ok, const char *what, const QString &value)
{
    if (!ok) {
        std::fprintf(stderr, "%s leaves its folder: %s\n", what, qPrintable(value));
        std::abort();
    }
}

bool inside(const QString &path, const QString &folder)
{
    return QDir::cleanPath(path).startsWith(folder + QLatin1Char('/'));
}

template<typename Handler>
void parse(const QByteArray &xml, Handler *handler)
{
    QXmlInputSource source;
    source.setData(xml);
    QXmlSimpleReader reader;
    reader.setContentHandler(handler);
    reader.parse(&source);
}

} // namespace

// The offscreen platform's font set-up keeps a few blocks of fontconfig for the whole
// process; LeakSanitizer reports them at exit, after every input.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);
    QDir().mkpath(appDir());
    new RecordingApplication(appDir());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), int(size));
    const QString app = QDir::cleanPath(appDir());

    InstallerManifestParser widget{QDir(appDir())};
    parse(xml, &widget);
    for (QDomElement e = widget.manifest.uninstall.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString name = e.attribute(QStringLiteral("Name"));
        check(inside(name, app), "uninstall Name", name);
        check(!installerProtectsPath(QDir::cleanPath(name).mid(app.size() + 1)), "uninstall Name (protected)", name);
    }
    for (ProviderRequirement *r : widget.manifest.requirements) {
        check(r->packagePath.isEmpty() || inside(r->packagePath, app), "InstallManifest", r->packagePath);
        delete r;
    }
    if (widget.error.isEmpty()) {
        const QString objects = app + QStringLiteral("/objects");
        for (const QString &file : {widget.manifest.icon, widget.manifest.objectFile}) {
            QString path = file;
            path.replace(QLatin1Char('\\'), QLatin1Char('/'));
            check(file.isEmpty() || inside(objects + QLatin1Char('/') + path, objects), "Icon or Widget", file);
        }
    }

    InstallerProviderManifestParser provider;
    parse(xml, &provider);
    for (ProviderRequirement *r : provider.record.requirements) {
        check(r->packagePath.isEmpty() || inside(r->packagePath, app), "AIP or Manifest", r->packagePath);
        delete r;
    }
    return 0;
}

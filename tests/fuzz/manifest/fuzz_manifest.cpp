// Fuzz target of the installer's two manifest readers: the input is read as a widget
// manifest and as a provider manifest. A recorded uninstall Name or a package path that
// leaves the application directory, an uninstall Name of the installer's own files or the
// person's layouts, or, without a manifest error, an Icon or Widget file that leaves
// "objects/", an id, version or attribute out of bounds, or a settings block naming another
// widget, aborts the run.
#include "Installer.h"
#include "InstallerManifestParser.h"
#include "InstallerProviderManifestParser.h"
#include "OutsideXmlReader.h"
#include "ProviderRequirement.h"
#include "RecordingApplication.h"

#include <QApplication>
#include <QDir>

#include <cmath>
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

// As the installer reads a manifest: through the bounded reader of outside XML (the
// installer then refuses a manifest that did not read whole; what was read is checked here
// either way).
template<typename Handler>
void parse(const QByteArray &xml, Handler *handler)
{
    (void)OutsideXmlReader::parse(xml, handler, QStringLiteral("manifest.xml"));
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
        // What an accepted manifest says is bounded and names only its own settings block.
        const WidgetManifest &m = widget.manifest;
        check(m.uniqueId.toUtf8().size() <= 200, "UniqueID", m.uniqueId.left(40));
        check(std::isfinite(m.version), "Version", QString::number(double(m.version)));
        for (const QString &text : {m.friendlyName, m.about, m.templateName, m.icon, m.objectFile})
            check(text.size() <= 4096, "Widget attribute", text.left(40));
        if (!m.uniqueId.isEmpty()) {
            for (QDomElement e = m.configuration.firstChildElement().firstChildElement(); !e.isNull();
                 e = e.nextSiblingElement()) {
                if (e.tagName() == QLatin1String("Widget") && e.hasAttribute(QStringLiteral("UniqueID")))
                    check(e.attribute(QStringLiteral("UniqueID")) == m.uniqueId, "Configuration Widget",
                          e.attribute(QStringLiteral("UniqueID")));
            }
        }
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

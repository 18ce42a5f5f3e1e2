/*
 * Reads the provider list through SAX callbacks: for each Provider element, startElement runs
 * every File attribute through providerPath against the application's providers folder and asks
 * the application to load each path that comes back. libraryFile is separate; it maps a stored
 * ".dll" name to the plug-in file that exists on this platform.
 */
#include "PluginsParser.h"

#include "Application.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

// Stored lists use this suffix on every platform, and both helpers compare it case-sensitively.
const QLatin1String StoredSuffix(".dll");

// The suffixes of a loadable plug-in on this platform, most likely first.
QStringList platformSuffixes()
{
#if defined(Q_OS_WIN)
    return {QStringLiteral(".dll")};
#elif defined(Q_OS_MACOS)
    return {QStringLiteral(".dylib"), QStringLiteral(".so"), QStringLiteral(".bundle")};
#else
    return {QStringLiteral(".so")};
#endif
}

} // namespace

PluginsParser::PluginsParser(Application *app) : application(app) {}

bool PluginsParser::startElement(const QString &, const QString &, const QString &qName, const QXmlAttributes &atts)
{
    if (qName != QLatin1String("Provider"))
        return true;
    const QString providersDir = application->appPath() + QStringLiteral("providers/");
    for (int i = 0; i < atts.count(); ++i) {
        if (atts.localName(i) != QLatin1String("File"))
            continue;
        const QString path = providerPath(providersDir, atts.value(i));
        if (!path.isEmpty())
            application->loadProvider(path);
    }
    return true;
}

bool PluginsParser::endElement(const QString &, const QString &, const QString &)
{
    return true;
}

QString PluginsParser::providerPath(const QString &providersDir, const QString &file)
{
    if (!file.endsWith(StoredSuffix))
        return QString();
    QString value = file;
    value.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // An absolute value is only cleaned and is not held to the providers folder.
    if (value.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(value);
    // A relative entry stays inside the providers folder: "../" cannot reach elsewhere.
    QString dir = QDir::cleanPath(providersDir);
    // The trailing slash keeps a sibling such as "providers2/x.dll" from passing the prefix test;
    // "../x.dll" under "/a/providers/" cleans to "/a/x.dll" and is refused.
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const QString path = QDir::cleanPath(dir + value);
    if (!path.startsWith(dir))
        return QString();
    return path;
}

QString PluginsParser::libraryFile(const QString &path)
{
    if (!path.endsWith(StoredSuffix))
        return path;
    const QString stem = path.left(path.size() - StoredSuffix.size());
    const QStringList suffixes = platformSuffixes();
    // The first existing candidate wins: on macOS, "foo.dll" becomes "foo.dylib" before "foo.so"
    // is tried.
    for (const QString &suffix : suffixes) {
        const QString candidate = stem + suffix;
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return path;
}

#include "ShellIcons.h"

#include "DeviceIcons.h"
#include "DevicePaths.h"
#include "FileReplacement.h"
#include "IApplication.h"
#include "KSCommandProvider_p.h"
#include "PictureReader.h"
#include "RegistryKey.h"
#include "RegularFile.h"
#include "ShellExecute.h"
#include "SystemMetrics.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QTextStream>

namespace {

QString local(const QString &devicePath)
{
    return QString::fromStdString(DevicePaths::localPath(devicePath.toStdString()));
}

bool isAbsolute(const QString &path)
{
    return path.startsWith(QLatin1Char('\\')) || path.startsWith(QLatin1Char('/'));
}

// The default (unnamed) or named string value of a key, as the registry calls give it.
enum class RegText { Missing, Text, DWord };
RegText readRegText(Registry::Root root, const QString &key, const char *name, QString &text)
{
    RegistryKey k;
    if (!k.open(root, key.toStdString()))
        return RegText::Missing;
    DWORD kind = 0;
    DWORD size = 0;
    if (!k.query(name, kind, size))
        return RegText::Missing;
    if (kind == RegistryKey::KindDWord)
        return RegText::DWord;
    std::string value;
    if (kind != RegistryKey::KindString || !k.readString(name, value))
        return RegText::Missing;
    text = QString::fromStdString(value);
    return RegText::Text;
}

// The program of a command line: the text between its leading double quote and the
// next one, or up to its first blank. False when a quote is not closed.
bool programOf(const QString &commandLine, QString &program)
{
    if (commandLine.startsWith(QLatin1Char('"'))) {
        const int end = commandLine.indexOf(QLatin1Char('"'), 1);
        if (end < 0)
            return false;
        program = commandLine.mid(1, end - 1);
        return true;
    }
    program = commandLine.section(QLatin1Char(' '), 0, 0);
    return true;
}

// The shortcut line of a shortcut file's text: the first line not starting with ";".
QString shortcutLine(QByteArray text)
{
    QTextStream in(&text, QIODevice::ReadOnly);
    QString line;
    while (in.readLineInto(&line)) {
        if (!line.startsWith(QLatin1Char(';')))
            return line;
    }
    return QString();
}

// Follows a shortcut to the file and index of its icon. False when the shortcut names
// no icon.
bool resolveShortcut(const QByteArray &text, bool folderIcon, QString &path, int &index)
{
    const QStringList fields = shortcutLine(text).split(QLatin1Char('#'));
    if (fields.size() < 2)
        return false;
    const QString target = fields.at(1);
    const int q = folderIcon ? -1 : target.indexOf(QLatin1Char('?'));
    if (q == -1 && !folderIcon) {
        if (!programOf(target, path))
            return false;
    } else if (target.mid(q + 1, 1) == QLatin1String(":")) {
        // "?:class": the icon the class names in its DefaultIcon value.
        QString spec;
        switch (readRegText(Registry::HKEY_CLASSES_ROOT, target.mid(q + 2) + QStringLiteral("\\DefaultIcon"), "",
                            spec)) {
        case RegText::Text: {
            const int comma = spec.indexOf(QLatin1Char(','));
            path = spec.left(comma);
            index = comma < 0 ? 0 : spec.mid(comma + 1).toInt();
            break;
        }
        case RegText::DWord:
            return false;
        case RegText::Missing:
            path = target.left(q);
            break;
        }
    } else {
        // "?file,index".
        const QString spec = target.mid(q + 1);
        const int comma = spec.indexOf(QLatin1Char(','));
        path = spec.left(comma);
        index = comma < 0 ? spec.toInt() : spec.mid(comma + 1).toInt();
    }

    if (path.startsWith(QLatin1Char(':'))) {
        // A registered shell application: its command line names the program.
        QString commandLine;
        if (readRegText(Registry::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Microsoft\\Shell\\Rai\\") + path, "1",
                        commandLine)
                != RegText::Text
            || !programOf(commandLine, path))
            return false;
    }
    // Programs here need no ".exe": an executable file counts as one too.
    const QFileInfo program(local(path));
    return index != 0 || path.endsWith(QLatin1String(".exe")) || (program.isFile() && program.isExecutable());
}

struct IconHandles
{
    HICON large = nullptr;
    HICON small = nullptr;
    ~IconHandles()
    {
        DeviceIcons::destroyIcon(large);
        DeviceIcons::destroyIcon(small);
    }
    bool extract(const QString &path, int index)
    {
        return DeviceIcons::extractIconEx(path.toStdString(), index, &large, &small) > 0;
    }
};

} // namespace

QPixmap extractShellIcon(QString path, bool large, int width, int height, bool folderIcon)
{
    int index = 0;
    if (path.endsWith(QLatin1String(".lnk"))) {
        if (!isAbsolute(path)) {
            IApplication *app = IApplication::instance();
            path = (app ? app->appPath() : QString()) + path;
        }
        // Only a regular file of a shortcut's size is read (a FIFO would hold the reader);
        // anything else is taken as a file of its own.
        std::string text;
        if (RegularFile::read(local(path).toStdString(), ShellExecute::MaxShortcutFile, text)
            && !resolveShortcut(QByteArray::fromStdString(text), folderIcon, path, index))
            return QPixmap();
    }
    // A bare name is one of the device's Windows folder.
    if (!isAbsolute(path))
        path = QString::fromStdString(DevicePaths::specialFolder(DevicePaths::Windows)) + QLatin1Char('/') + path;
    path = QDir::toNativeSeparators(QFileInfo(local(path)).absoluteFilePath());

    // The shell library keeps its icons in its resource library beside it.
    const int separator = path.lastIndexOf(QDir::separator());
    if (path.mid(separator + 1) == QLatin1String("ceshell.dll"))
        path = path.left(separator + 1) + QStringLiteral("shellres.dll");

    IconHandles icons;
    bool extracted = icons.extract(path, index);
    if (!extracted && path.endsWith(QLatin1String(".dll"))) {
        // The resource library for the screen's resolution ("shellres.192.dll").
        const QString variant = path.left(path.size() - 3) + QString::number(SystemMetrics::logPixelsX())
            + QStringLiteral(".dll");
        if (QFileInfo::exists(variant))
            extracted = icons.extract(variant, index);
    }
    if (!extracted)
        return QPixmap();

    QPixmap pixmap = (!large || !icons.large) ? iconToPixmap(icons.small, false) : iconToPixmap(icons.large, true);
    if (!pixmap.isNull() && (width != 0 || height != 0) && pixmap.size() != QSize(width, height)) {
        // A size asked for is held to the bounds of pictures.
        const QSize size = PictureReader::boundedSize(
            QSize(width ? width : pixmap.width(), height ? height : pixmap.height()));
        pixmap = pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return pixmap;
}

bool savePixmap(const QPixmap &pixmap, const QString &target, int quality)
{
    if (pixmap.isNull())
        return false;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QFileInfo(target).suffix().toLatin1());
    writer.setQuality(quality);
    if (!writer.write(pixmap.toImage()))
        return false;
    // The picture takes the place of a regular file only, and as a whole. A link (to a
    // file, a FIFO, a folder or nothing), a FIFO, a device or a folder standing there is
    // refused and left as it is, with what it names.
    FileReplacement file(QFile::encodeName(target).toStdString());
    file.setRegularOnly(true);
    if (file.replaceWith(bytes.constData(), size_t(bytes.size())))
        return true;
    if (file.failureIsNew())
        qCWarning(lcCommands).noquote() << "the picture" << target << QString::fromStdString(file.failure());
    return false;
}

bool saveShellIcon(QString source, QString target, bool large, int width, int height, int quality)
{
    const QPixmap pixmap = extractShellIcon(source, large, width, height, false);
    return !pixmap.isNull() && savePixmap(pixmap, local(target), quality);
}

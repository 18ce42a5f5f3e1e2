#include "RunningWindows.h"

#include "DeviceWindows.h"
#include "IApplication.h"
#include "ProcessList.h"
#include "ShellIcons.h"

#include <QApplication>
#include <QScriptValue>
#include <QWidget>

#include <memory>

#include <unistd.h>

namespace {

// Titles that are no program of the user's.
bool isSkippedTitle(const QString &title)
{
    return title.isEmpty() || title == QLatin1String("Desktop") || title == QLatin1String("KSTR")
        || title == QLatin1String("MS_SIPBUTTON") || title == QLatin1String("Programs");
}

// The default program image, with one more reference.
QString defaultImage(IApplication *app)
{
    QString name = app->isVGA() ? QStringLiteral("images/app/exe.vga.png") : QStringLiteral("images/app/exe.png");
    QString key = name;
    app->GetImageResource(key);
    return name;
}

// Registers a copy of `pixmap` under `name`. A name the engine holds already only gains
// a reference and keeps its image; the copy is then ours to free.
void registerImage(IApplication *app, const QPixmap &pixmap, QString name)
{
    auto copy = std::make_unique<QPixmap>(pixmap);
    app->CreateImageResource(copy.get(), name);
    QPixmap *held = app->GetImageResource(name);
    if (held == copy.get())
        copy.release(); // the engine took it over
    app->RemoveResource(name);
}

// The image of one window entry as the mode asks; the image's name, or empty for none.
QString imageOf(IApplication *app, HWND hwnd, const QString &prefix, RunningWindows::ImageMode mode)
{
    QPixmap image;
    if (mode == RunningWindows::Icons) {
        const std::string program = ProcessList::executablePath(DeviceWindows::ownerProcess(hwnd), 1024);
        if (program.empty())
            return QString();
        image = extractShellIcon(QString::fromStdString(program), true, 0, 0, false);
    } else {
        const QPixmap shot = RunningWindows::snapshot(hwnd);
        if (!shot.isNull())
            image = QPixmap::fromImage(shot.toImage().convertToFormat(QImage::Format_RGB32));
    }
    if (image.isNull())
        return defaultImage(app);
    const QString name = prefix + QString::number(hwnd);
    registerImage(app, image, name);
    return name;
}

} // namespace

QScriptValue RunningWindows::list(IApplication *app, const QString &prefix, ImageMode mode)
{
    QScriptValue entries = app->newArray(0);
    quint32 count = 0;
    for (const HWND hwnd : DeviceWindows::topLevelWindows()) {
        // A window may go while the list is made: it then reads as no window.
        if ((DeviceWindows::style(hwnd) & WS_CHILD) || !DeviceWindows::isWindow(hwnd)
            || !DeviceWindows::isVisible(hwnd) || DeviceWindows::parent(hwnd) != 0)
            continue;
        const QString title = QString::fromStdString(DeviceWindows::windowText(hwnd)).left(254);
        if (isSkippedTitle(title))
            continue;
        QScriptValue entry = app->newObject();
        entry.setProperty(QStringLiteral("name"), title);
        entry.setProperty(QStringLiteral("hWnd"), hwnd);
        if (mode != NoImages) {
            const QString image = imageOf(app, hwnd, prefix, mode);
            if (!image.isEmpty()) {
                entry.setProperty(QStringLiteral("imgRes"), image);
                // The entry's internal data, which no script reaches, marks the reference
                // it holds.
                const quint64 mark = nextMark++;
                heldImages.insert(mark, image);
                entry.setData(QScriptValue(double(mark)));
            }
        }
        entries.setProperty(count++, entry);
    }
    return entries;
}

void RunningWindows::releaseImages(IApplication *app, const QScriptValue &entries)
{
    for (quint32 i = 0;; ++i) {
        const QScriptValue entry = entries.property(i);
        if (!entry.isValid() || entry.isUndefined())
            return;
        const QScriptValue mark = entry.data();
        if (!mark.isNumber())
            continue;
        QString name = heldImages.take(quint64(mark.toNumber()));
        if (!name.isEmpty())
            app->RemoveResource(name);
    }
}

QPixmap RunningWindows::snapshot(HWND hwnd)
{
    const std::uint64_t id = DeviceWindows::nativeId(hwnd);
    if (!id || DeviceWindows::ownerProcess(hwnd) != ::getpid())
        return QPixmap();
    const RECT r = DeviceWindows::windowRect(hwnd);
    const QRect area(0, 0, r.right - r.left, r.bottom - r.top);
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        if (widget->internalWinId() == static_cast<WId>(id))
            return area.isEmpty() ? QPixmap() : widget->grab(area.intersected(widget->rect()));
    }
    return QPixmap();
}

/*
 * A file or folder row. A press opens a FileSelector at the current path's folder, or at the
 * application path, then reads its selectedPath, which updates the value and the shown file name.
 * save writes the value, or deletes the setting when a non-native row has none.
 */
#include "PanelFile.h"

#include "FileSelector.h"
#include "IApplication.h"
#include "SettingsStore.h"

#include <QGraphicsSceneMouseEvent>

namespace {

QString afterLastSlash(const QString &path)
{
    // With no slash, lastIndexOf gives -1 and the whole path comes back; "/a/b.txt" gives "b.txt".
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

PanelFile::PanelFile(const QString &label, float width, int rowHeight, QGraphicsItem *parent)
    : QGraphicsItem(parent), SimplePanelItem(label, width, rowHeight), valueX(pickedValueX())
{
}

QRectF PanelFile::boundingRect() const
{
    return rect;
}

void PanelFile::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    paintPicked(painter, displayText, valueX);
}

void PanelFile::setWidth(float width)
{
    prepareGeometryChange();
    resize(width);
}

void PanelFile::updateDisplay()
{
    if (!value.isNull())
        displayText = afterLastSlash(value.toString());
}

void PanelFile::save()
{
    if (native || value.isValid())
        store(value);
    else if (settingsStore)
        settingsStore->deleteConfig(key, configPath);
}

void PanelFile::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    IApplication *app = IApplication::instance();
    QString start;
    if (value.isValid()) {
        const QString path = value.toString();
        // The folder part: "/a/b.txt" starts the picker at "/a".
        start = path.left(path.lastIndexOf(QLatin1Char('/')));
    } else if (app) {
        start = app->appPath();
    }
    FileSelector selector(app ? app->parentWidget() : nullptr);
    selector.show(start, true, filters, folderMode, allowBlank, displayText);
    const QString picked = selector.selectedPath;
    // The picker reports its blank choice as "None"; an empty pick leaves the value as it was.
    if (picked == QLatin1String("None")) {
        value = QVariant();
        displayText.clear();
        changed = true;
    } else if (!picked.isEmpty()) {
        value = picked;
        displayText = afterLastSlash(picked);
        changed = true;
    }
    update();
    event->accept();
    ungrabMouse();
}

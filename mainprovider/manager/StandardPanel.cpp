/*
 * Draws up to three lines stacked one row height apart: the Enabled switch with its on or off
 * picture, "Uninstall Widget.." and, only with a description, "About". A press is mapped to a line
 * by its y coordinate: the switch line flips switchOn and emits enabled(), the second line emits
 * uninstall(), the third shows the description in a message box. The row pointer goes out with
 * each signal.
 */
#include "StandardPanel.h"

#include "KSMessageBox.h"
#include "ListScreen.h"
#include "ResourceManager.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QPainter>

namespace {

// The line texts; fixed words, the same in every language.
const QString &enabledText()
{
    static const QString text = QStringLiteral("Enabled");
    return text;
}

const QString &uninstallText()
{
    static const QString text = QStringLiteral("Uninstall Widget..");
    return text;
}

const QString &aboutText()
{
    static const QString text = QStringLiteral("About");
    return text;
}

// The switch pictures of the application directory, read at their first use and kept for
// the rest of the run. One that could not be read is tried again next time.
const QImage &switchImage(bool on)
{
    // Slot 1 holds the on picture, slot 0 the off one; a null slot is read again, so a missing
    // file is read once per paint.
    static QImage images[2];
    QImage &image = images[on ? 1 : 0];
    if (image.isNull())
        image = ResourceManager::readPicture(listsAppPath() + (on ? QStringLiteral("images/app/on-switch.png")
                                                                 : QStringLiteral("images/app/off-switch.png")));
    return image;
}

} // namespace

StandardPanel::StandardPanel(float width, bool enabled, FLWidgetItem *row, QGraphicsItem *parentItem,
                             QGraphicsScene *scene, int rowHeight, QString description)
    : QGraphicsItem(parentItem), rowHeight(rowHeight), width(width), switchOn(enabled),
      description(std::move(description)), row(row)
{
    // Two lines tall, or three with a description: 72 or 108 pixels for a 36-pixel row.
    rect = QRectF(0, 0, width, (this->description.isEmpty() ? 2 : 3) * rowHeight);
    font.setFamily(QStringLiteral("Tahoma"));
    font.setPixelSize(rowHeight / 3);
    if (!parentItem && scene)
        scene->addItem(this);
}

StandardPanel::~StandardPanel() = default;

QRectF StandardPanel::boundingRect() const
{
    return rect;
}

void StandardPanel::setWidth(float width)
{
    prepareGeometryChange();
    this->width = width;
    rect.setWidth(width);
}

void StandardPanel::setSwitch(bool on)
{
    // Emits nothing; update() only schedules a repaint.
    switchOn = on;
    update();
}

bool StandardPanel::switchState() const
{
    return switchOn;
}

void StandardPanel::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const int w = static_cast<int>(width);
    const QImage &image = switchImage(switchOn);
    // The picture's right edge sits 10 pixels from the panel's right, centred vertically in the
    // first line; with no picture that line shows only its text.
    if (!image.isNull())
        painter->drawImage(static_cast<int>(width - image.width() - 10), (rowHeight - image.height()) / 2, image);

    painter->setFont(font);
    painter->setPen(Qt::lightGray);
    painter->drawRect(0, 0, w, rowHeight);
    painter->setPen(Qt::black);
    // The label starts 20 pixels in from the left.
    painter->drawText(QRect(20, 0, w, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, enabledText());

    const QRect second(0, rowHeight, w, rowHeight);
    painter->drawText(second, Qt::AlignCenter, uninstallText());
    painter->setPen(Qt::lightGray);
    painter->drawRect(second);

    if (!description.isEmpty()) {
        const QRect third(0, 2 * rowHeight, w, rowHeight);
        painter->setPen(Qt::black);
        painter->drawText(third, Qt::AlignCenter, aboutText());
        painter->setPen(Qt::lightGray);
        painter->drawRect(third);
    }
}

void StandardPanel::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    event->accept();
    ungrabMouse();
    const qreal y = event->pos().y();
    // In item coordinates, above rowHeight is the switch line and above twice that the Uninstall
    // line; a lower press without a description is accepted and does nothing.
    if (y < rowHeight) {
        // The switch flips and repaints before the signal, so a receiver reading switchState()
        // sees the new value and can put it back with setSwitch.
        switchOn = !switchOn;
        update();
        emit enabled(switchOn, row);
    } else if (y < 2 * rowHeight) {
        emit uninstall(row);
    } else if (!description.isEmpty()) {
        // The box has no parent widget; its title is translated, the line texts are not.
        KSMessageBox::information(nullptr, QCoreApplication::translate("KSMainProvider", "About"), description);
    }
}

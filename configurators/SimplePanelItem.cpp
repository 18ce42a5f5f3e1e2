#include "SimplePanelItem.h"

#include "IApplication.h"
#include "ResourceManager.h"
#include "SettingsFile.h"
#include "SettingsStore.h"

#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSettings>

SimplePanelItem::SimplePanelItem(const QString &label, float width, int rowHeight)
    : rect(0, 0, width, rowHeight), label(label), width(width), rowHeight(rowHeight)
{
    // Qt keeps font families in its font caches after the panel is gone: the text must not
    // live in this library, which is unloaded when the panel closes.
    font.setFamily(QString::fromLatin1("Tahoma"));
    font.setPixelSize(rowHeight / 3);
}

SimplePanelItem::~SimplePanelItem() = default;

const QImage &SimplePanelItem::image(const char *name)
{
    // Kept for the rest of the run (or until the plug-in is unloaded); one that could not
    // be read is tried again at its next use.
    static QHash<QByteArray, QImage> images;
    QImage &image = images[QByteArray(name)];
    if (image.isNull()) {
        IApplication *app = IApplication::instance();
        if (app)
            image = ResourceManager::readPicture(app->appPath() + QStringLiteral("images/app/") + QLatin1String(name));
    }
    return image;
}

void SimplePanelItem::store(const QVariant &v)
{
    if (native) {
        QSettings settings;
        settings.setValue(key + QLatin1Char('/') + configPath, v);
        SettingsFile::write(settings);
    } else if (settingsStore) {
        settingsStore->setConfig(key, configPath, v);
    }
}

void SimplePanelItem::paintCommon(QPainter *painter, int labelWidth)
{
    painter->setPen(Qt::lightGray);
    painter->drawRect(0, 0, static_cast<int>(width), rowHeight);
    painter->setPen(Qt::black);
    painter->setFont(font);
    painter->drawText(QRect(20, 0, labelWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, label);
}

void SimplePanelItem::resize(float width)
{
    this->width = width;
    rect.setWidth(width);
}

float SimplePanelItem::pickedValueX() const
{
    return qMax(QFontMetrics(font).horizontalAdvance(label) + 40, static_cast<int>(width) / 2);
}

void SimplePanelItem::paintPicked(QPainter *painter, const QString &display, float valueX)
{
    const QImage &arrow = image("arrow.png");
    if (!arrow.isNull())
        painter->drawImage(static_cast<int>(width - arrow.width() - 5), (rowHeight - arrow.height()) / 2, arrow);
    paintCommon(painter, static_cast<int>(width / 2));
    if (!display.isEmpty()) {
        painter->setPen(Qt::black);
        painter->drawText(QRect(static_cast<int>(valueX), 0, static_cast<int>(width - arrow.width() - 10), rowHeight),
                          Qt::AlignLeft | Qt::AlignVCenter, display);
    }
}

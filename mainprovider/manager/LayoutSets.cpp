#include "LayoutSets.h"

#include "IApplication.h"
#include "KSObject.h"
#include "SettingsFile.h"

#include <QSettings>
#include <QTimerEvent>

LayoutSets::LayoutSets(Host &host) : host(host) {}

// ---------------------------------------------------------------------------------------
// Layout files.

QString LayoutSets::layoutFile(bool landscape, const QString &set) const
{
    return app->appPath() + QStringLiteral("layouts/Layout") + (landscape ? QLatin1Char('L') : QLatin1Char('P')) + set +
           QStringLiteral(".xml");
}

void LayoutSets::createLayout(bool landscape, QString set)
{
    const int index = landscape && landscapeCache ? 1 : 0;
    layoutStore.clear(index);
    QString background;
    if (app->isVGA())
        background = landscape ? QStringLiteral("images/backgrounds/BackBigL.png")
                               : QStringLiteral("images/backgrounds/BackBigP.png");
    else
        background = landscape ? QStringLiteral("images/backgrounds/BackL.png")
                               : QStringLiteral("images/backgrounds/BackP.png");
    layoutStore.setBackground(background, index);
    if (!set.isEmpty() && landscape == app->landscape())
        layoutStore.currentSet = set;
    layoutStore.save(layoutFile(landscape, set), true, index);
}

int LayoutSets::layoutSetSetting(bool landscape)
{
    const QString key = QStringLiteral("main/currentLayoutSet") + (landscape ? QLatin1Char('L') : QLatin1Char('P'));
    QSettings settings;
    const QString text = settings.value(key, QStringLiteral("0")).toString();
    bool ok = false;
    const int set = text.toInt(&ok, 10);
    if (ok && set >= 0 && set < host.layoutSetCount())
        return set;
    // The set becomes part of a layout file's name: anything but a set number is
    // replaced, in the settings too.
    settings.setValue(key, QStringLiteral("0"));
    SettingsFile::write(settings);
    return 0;
}

void LayoutSets::saveCurrentLayout()
{
    layoutStore.save(layoutFile(app->landscape(), layoutStore.currentSet), false);
}

void LayoutSets::setSaveTimer()
{
    if (saveTimer)
        killTimer(saveTimer);
    saveTimer = startTimer(saveDelay);
}

void LayoutSets::cancelDelayedSave()
{
    if (saveTimer) {
        killTimer(saveTimer);
        saveTimer = 0;
    }
}

void LayoutSets::timerEvent(QTimerEvent *event)
{
    if (saveTimer && event->timerId() == saveTimer) {
        killTimer(saveTimer);
        saveTimer = 0;
        if (app)
            saveCurrentLayout();
        return;
    }
    QObject::timerEvent(event);
}

void LayoutSets::removeOrphans(const QStringList &names, int half)
{
    if (!host.catalogueComplete())
        return;
    for (const QString &name : names)
        layoutStore.remove(name, half);
}

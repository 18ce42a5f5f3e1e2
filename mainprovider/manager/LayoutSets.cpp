/*
 * Keeps the layout store of the portrait and landscape layout files and names those files by
 * orientation and set number. A layout file that is missing or unreadable is made anew with the
 * default background. Changes are written once, some time after the last change, by a save timer
 * that restarts on each call; a turn of the view or a set switch cancels it and saves at once.
 */
#include "LayoutSets.h"

#include "FileReplacement.h"
#include "IApplication.h"
#include "SettingsFile.h"
#include "SettingsStore.h"
#include "ViewPlace.h"

#include <QFile>
#include <QSettings>
#include <QTimerEvent>

LayoutSets::LayoutSets(const ViewPlace &place) : place(place)
{
}

QString LayoutSets::layoutFile(bool landscape, const QString &set) const
{
    // For landscape set "2" this gives "layouts/LayoutL2.xml" under the application path.
    return app->appPath() + QStringLiteral("layouts/Layout") + (landscape ? QLatin1Char('L') : QLatin1Char('P')) + set +
           QStringLiteral(".xml");
}

void LayoutSets::createLayout(bool landscape, QString set)
{
    // Landscape takes the second half of the store only with the cache; without it both
    // orientations share half 0.
    const int index = landscape && cache ? 1 : 0;
    layoutStore.clear(index);
    QString background;
    if (app->isVGA())
        background = landscape ? QStringLiteral("images/backgrounds/BackBigL.png")
                               : QStringLiteral("images/backgrounds/BackBigP.png");
    else
        background = landscape ? QStringLiteral("images/backgrounds/BackL.png")
                               : QStringLiteral("images/backgrounds/BackP.png");
    layoutStore.setBackground(background, index);
    // The current set changes only for the shown orientation, so making the other orientation's
    // file at start leaves it alone.
    if (!set.isEmpty() && landscape == app->landscape())
        layoutStore.currentSet = set;
    layoutStore.save(layoutFile(landscape, set), true, index);
}

QString LayoutSets::setKey(bool landscape)
{
    return QStringLiteral("main/currentLayoutSet") + (landscape ? QLatin1Char('L') : QLatin1Char('P'));
}

int LayoutSets::layoutSetSetting(bool landscape)
{
    const QString key = setKey(landscape);
    QSettings settings;
    const QString text = settings.value(key, QStringLiteral("0")).toString();
    bool ok = false;
    const int set = text.toInt(&ok, 10);
    // With 4 sets, "7" or "abc" gives set 0, and the setting is rewritten to "0".
    if (ok && set >= 0 && set < place.layoutCount())
        return set;
    // The set becomes part of a layout file's name: anything but a set number is
    // replaced, in the settings too.
    settings.setValue(key, QStringLiteral("0"));
    SettingsFile::write(settings);
    return 0;
}

int LayoutSets::loadAtStart(QSettings &settings)
{
    // What layout writes cut short left goes at start; a layout written later removes the
    // temporaries of its own file.
    const QString layouts = app->appPath() + QStringLiteral("layouts");
    FileReplacement::removeStaleTemporariesIn(QFile::encodeName(layouts).toStdString());
    const bool landscape = app->landscape();
    const QString key = setKey(landscape);
    const int set = layoutSetSetting(landscape);
    const QString setText = QString::number(set);
    const QString file = layoutFile(landscape, setText);
    const int index = landscape && cache ? 1 : 0;
    // A layout file that cannot be read (or used) is created anew, as a missing one.
    const bool exists = layoutStore.load(file, index);
    if (exists)
        layoutStore.currentSet = setText;
    SettingsStore::storeSetting(settings, key, setText);
    // The setting is stored even when the file is missing, because createLayout writes that file
    // under the same set.
    layoutStore.currentIndex = index;
    if (!exists)
        createLayout(landscape, setText);
    if (cache) {
        // The other orientation's set waits in the other half; it changes neither the
        // current set nor the set returned.
        const QString otherSet = QString::number(layoutSetSetting(!landscape));
        const QString otherFile = layoutFile(!landscape, otherSet);
        if (!layoutStore.load(otherFile, 1 - index))
            createLayout(!landscape, otherSet);
    }
    return set;
}

void LayoutSets::saveCurrentLayout()
{
    layoutStore.save(layoutFile(app->landscape(), layoutStore.currentSet), false);
}

void LayoutSets::loadSet(bool landscape, int set)
{
    cancelDelayedSave();
    // The shown set is saved under its own name before the current set changes; otherwise its
    // layout would be written to the new set's file.
    saveCurrentLayout();
    const QString setText = QString::number(set);
    layoutStore.currentSet = setText;
    if (!layoutStore.load(layoutFile(landscape, setText)))
        createLayout(landscape, setText);
}

void LayoutSets::setSaveTimer()
{
    // Each call restarts the delay, so a run of drags and drops leads to one write, saveDelay
    // after the last of them.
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
    // Only the save timer is handled, and once: it is killed so that it does not fire again. Any
    // other timer goes to the base class.
    if (saveTimer && event->timerId() == saveTimer) {
        killTimer(saveTimer);
        saveTimer = 0;
        if (app)
            saveCurrentLayout();
        return;
    }
    QObject::timerEvent(event);
}

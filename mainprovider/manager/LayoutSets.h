#pragma once

#include "LayoutStore.h"
#include "ksmainprovider_export.h"

#include <QObject>
#include <QString>

class IApplication;
class QSettings;
class QTimerEvent;
class ViewPlace;

// The layout sets of the main provider: the layout store with the layout files it reads
// and writes, the setting that names each orientation's current set, and the delayed save
// of the current layout. With the landscape cache both orientations' sets stay loaded,
// each in its half of the store. The widgets the layouts place are placed elsewhere
// (WidgetPlacement); the sets only hold and keep where they stand.
class KSMAINPROVIDER_EXPORT LayoutSets : public QObject
{
    Q_OBJECT

public:
    explicit LayoutSets(const ViewPlace &place);

    // Keeps the core, which gives the application directory and the orientation.
    void setApplication(IApplication *application) { app = application; }
    // Placements of the current layout set, both orientations.
    LayoutStore &store() { return layoutStore; }
    const LayoutStore &store() const { return layoutStore; }

    // The file of a layout set: layouts/Layout<P|L><set>.xml in the application directory.
    QString layoutFile(bool landscape, const QString &set) const;
    // Starts an empty layout set with the default background and writes its file.
    void createLayout(bool landscape, QString set);
    // The layout set "main/currentLayoutSet" + P or L names: a decimal number from 0 to
    // the number of sets - 1. Anything else (it becomes part of a file name) reads as 0,
    // and "0" is written back.
    int layoutSetSetting(bool landscape);
    // The settings key naming an orientation's current layout set: "main/currentLayoutSet"
    // with P or L.
    static QString setKey(bool landscape);
    // Start-up: reads the layout set the settings name for the view's orientation into
    // its half (with the landscape cache also the other orientation's into the other
    // half), each created anew without a file it can use, and stores the current one in
    // the settings. Returns that set.
    int loadAtStart(QSettings &settings);
    // Writes the current layout file when it changed.
    void saveCurrentLayout();
    // Saves the current layout at once and makes `set` of that orientation the current
    // one: read from its file or, without a file it can use, created anew.
    void loadSet(bool landscape, int set);
    // (Re)starts the delayed save of the current layout: it runs 10 s after the last
    // change, on this object's timer.
    void setSaveTimer();
    // Drops a delayed save that has not run yet.
    void cancelDelayedSave();

    // Both orientations' layouts stay loaded: set at start-up.
    bool landscapeCache() const { return cache; }
    void setLandscapeCache(bool on) { cache = on; }

protected:
    // The delayed save.
    void timerEvent(QTimerEvent *event) override;

private:
    const ViewPlace &place;       // the number of layout sets
    IApplication *app = nullptr;  // the core, kept by setApplication
    LayoutStore layoutStore;      // placements of the current layout set
    int saveTimer = 0;            // delayed-save timer, 0 for none
    int saveDelay = 10000;        // ms from the last change to the delayed save
    bool cache = false;           // both orientations' layouts stay loaded
};

#pragma once

#include "LayoutStore.h"
#include "ksmainprovider_export.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class IApplication;
class KSObject;
class QTimerEvent;

// The layout sets of the main provider: the layout store with the layout files it reads
// and writes, the delayed save of the current layout, and the landscape cache, which keeps
// the other orientation's set loaded with its widgets waiting in the widgets cache. What
// it needs of the widget manager around it it asks of its Host.
class KSMAINPROVIDER_EXPORT LayoutSets : public QObject
{
    Q_OBJECT

public:
    // What the layout sets ask of the widget manager that owns them.
    class Host
    {
    public:
        virtual ~Host() = default;
        // Number of layout sets.
        virtual int layoutSetCount() const = 0;
        // Whether the last read of the catalogue got through the whole file.
        virtual bool catalogueComplete() const = 0;
    };

    explicit LayoutSets(Host &host);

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
    // Writes the current layout file when it changed.
    void saveCurrentLayout();
    // (Re)starts the delayed save of the current layout: it runs `saveDelay` ms after the
    // last change.
    void setSaveTimer();
    // Drops a delayed save that has not run yet.
    void cancelDelayedSave();
    // Drops the layout entries of one half that name widgets the catalogue lacks, unless
    // the catalogue could not be read whole.
    void removeOrphans(const QStringList &names, int half);

    bool landscapeCache = false;     // both orientations' layouts stay loaded
    QPointer<KSObject> widgetsCache; // "MAIN.WidgetsCache": widgets only the other orientation shows

protected:
    // The delayed save.
    void timerEvent(QTimerEvent *event) override;

    Host &host;                   // the widget manager that owns the sets
    IApplication *app = nullptr;  // the core, kept by setApplication
    LayoutStore layoutStore;      // placements of the current layout set
    int saveTimer = 0;            // delayed-save timer, 0 for none
    int saveDelay = 10000;        // ms from the last change to the delayed save
};

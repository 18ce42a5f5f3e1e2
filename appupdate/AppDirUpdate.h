#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// Brings a person's application directory up to date with a built one while keeping what
// is the person's. Program files (the launcher, libraries, plug-ins, object files,
// pictures, styles, screens) come from the build when the person has none or an older
// one, each copied beside its place and renamed over it, so that an engine still running
// on the old file keeps it whole. The person's state is never overwritten: the person's
// files (PersonsFiles: the widget catalogue "widgets.xml", the provider list
// "providers/providers.xml", the settings definitions "configurators/simple.xml", the
// folders "layouts", "uninstall" and "install"), and every file an installed widget put
// down (as its uninstall record lists it), each in any letter case, as the engine looks
// names up. Those come from the defaults only where the person has none; into the three lists
// the defaults' entries new since the last run are added, and a default entry the person
// still holds exactly as the last run laid it is brought up to date. What the last run
// laid is kept in the folder ".defaults", so an entry the person removed stays removed.
class AppDirUpdate
{
public:
    // built: the build's application directory; defaults: the default application data
    // (where the person's state comes from); person: the folder to bring up to date.
    AppDirUpdate(const QString &built, const QString &defaults, const QString &person);

    // False when something could not be written (said in errors()); what could be done
    // has been done. An engine running on the person's folder holds it: then nothing is
    // done, errors() says which engine, and inUse() is true; so too when another run's
    // update of the folder is still at work after the wait.
    bool run();
    bool inUse() const { return heldByEngine; }
    // How long to wait for another run's update of the same folder (10 s at first).
    void setUpdateWait(int milliseconds) { updateWaitMs = milliseconds; }

    // What the run did and kept, one line each, for the person to read.
    const QStringList &report() const { return lines; }
    const QStringList &errors() const { return problems; }

private:
    void loadInstalledFiles();
    void updateProgramFiles();
    void layDefaults();
    void mergeList(const QString &relativePath, const QString &element, const QString &idAttribute,
                   Qt::CaseSensitivity idCase);
    bool copyOver(const QString &from, const QString &to);
    bool writeOver(const QString &file, const QByteArray &bytes);
    void recordDefault(const QString &relativePath, const QByteArray &bytes);
    void sweepFolderOf(const QString &file);

    QString built;           // the build's application directory
    QString defaults;        // the default application data
    QString person;          // the person's application directory, absolute, without "/" at the end
    QStringList installed;   // files installed widgets put down, relative to `person`, lower-cased
    QStringList lines;       // the report
    QStringList problems;    // what could not be done
    bool heldByEngine = false; // an engine ran on the person's folder: nothing was done
    int updateWaitMs = 10000;  // the wait for another run's update of the folder
    QSet<QString> swept;       // the folders swept of killed runs' temporaries
};

#pragma once

#include "ksmainprovider_export.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

struct WidgetInfo;

// The placements of the widgets of the current layout set, for the portrait (index 0) and
// the landscape (index 1) orientation side by side, and each half's background. A half
// is read from and written back to its layout file; it is marked dirty by every change
// and written only when dirty. Operations that take an orientation use the current one
// for -1. Used on the GUI thread; the mutex guards the entry tables and is never held
// across a call into another locking operation.
class KSMAINPROVIDER_EXPORT LayoutStore
{
public:
    LayoutStore();
    ~LayoutStore();
    LayoutStore(const LayoutStore &) = delete;
    LayoutStore &operator=(const LayoutStore &) = delete;

    bool contains(QString name, int orientation = -1);
    // A new entry, or for a present name its position (its window stays). Always true.
    bool add(QString name, QString x, QString y, QString z, int window);
    // Moves a present entry and shows it again; false when absent.
    bool update(QString name, QString x, QString y, QString z);
    bool setWindow(QString name, int window);
    bool setHidden(QString name, bool hidden);
    bool isHidden(QString name, int orientation = -1);
    void remove(QString name, int orientation = -1);
    // The current orientation's entry, owned by the store, or null.
    WidgetInfo *get(QString name);
    // Copies of the half's entries, in the table's order: applying a layout walks them
    // while scripts it runs may change the store.
    QList<WidgetInfo> snapshot(int orientation = -1) const;
    // Writes the half's layout file when it is dirty. Forced, an unchanged half is written
    // too unless it holds no entries. A failed write leaves the old file byte for byte and
    // the half dirty, and is said in a warning once until a save of the file goes through.
    void save(QString path, bool force, int orientation = -1);
    // Empties the half and clears its dirty flag; the background stays.
    void clear(int orientation = -1);
    // Replaces the half's entries by the file's. False, with the half empty, when there is
    // no file, or one that cannot be used (no regular file, or larger than MaxFileSize),
    // which is said in a warning and moved aside by the first save over it; a document
    // that breaks off keeps the entries read before the fault, and the first save over it
    // keeps the broken file beside it (see save).
    bool load(QString path, int orientation = -1);
    void setBackground(QString path, int orientation = -1);
    QString background();

    bool isDirty(int orientation = -1) const;
    int count(int orientation = -1) const;

    // A layout file of more than this is none (a thousand widgets take a tenth of it).
    static const qint64 MaxFileSize = 1024 * 1024;

    QString currentSet = QStringLiteral("0"); // the current layout set, decimal text
    int currentIndex = 0;                      // the current orientation's half: 0 portrait, 1 landscape

private:
    friend class WidgetsLayoutParser;

    // The text without the characters an XML document cannot hold (control characters
    // but tab, line feed and carriage return, U+FFFE, U+FFFF and unpaired surrogates), so
    // that no value read or set can make the layout file unwritable.
    static QString writable(const QString &text);
    int half(int orientation) const;
    void deleteEntries(int index);
    bool keepBrokenFile(int index, const QString &path);

    mutable QMutex mutex;                   // guards the entry tables
    QString backgrounds[2];                 // background image of each half
    QHash<QString, WidgetInfo *> entries[2]; // each half's entries by name; owned
    bool dirty[2] = {false, false};         // the half changed since it was last saved or loaded
    QString broken[2];                      // a file the half was loaded from that broke off
    bool unusable[2] = {false, false};      // ... or that could not be used at all
};

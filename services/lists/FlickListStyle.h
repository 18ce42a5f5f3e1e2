#pragma once

#include <QColor>
#include <QPoint>
#include <QString>

#include <map>
#include <memory>

#include "kestroservices_export.h"

class FlickListStyleItemBase;
class QObject;

// A list style: per row kind, the background pixmaps and the property values that rows
// of that kind receive when they are added to a FlickList, with a second set for rows at
// odd positions; and the list's background colour. Read from an XML file under the
// application directory.
//
// The style owns its pixmaps and rows only point at them, so every list that used the
// style must go before it.
class KESTROSERVICES_EXPORT FlickListStyle
{
public:
    enum BackgroundSlot { NormalBackground, AlternateBackground, SelectedBackground };

    FlickListStyle();
    ~FlickListStyle();
    FlickListStyle(const FlickListStyle &) = delete;
    FlickListStyle &operator=(const FlickListStyle &) = delete;

    // The largest style file read, as for object files.
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

    // Reads the style file at the application directory + `file`, adding to what the
    // style holds: only a regular file within MaxFileSize (one that stands there but is
    // none is said in a warning). A missing or broken file keeps what was read.
    void load(const QString &file);
    // Styles one row; `index` is its position in the list. Objects that are not rows,
    // and rows of a kind the style does not know, are left alone.
    void apply(QObject *item, int index);

    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);
    // Takes the property over; it joins the record of its applyToType, in the
    // alternate set (rows at odd positions) or the normal one.
    void addProperty(std::unique_ptr<FlickListStyleItemBase> property, bool alternate);
    // Loads an image file as one background of rows of kind `type`; a file that cannot
    // be read gives an empty pixmap. Replaces an earlier background of that slot.
    void setBackground(int type, BackgroundSlot slot, const QString &imageFile, const QPoint &pos);

private:
    struct Record;
    Record &record(int type);

    QColor background = QColor(255, 255, 255, 255);  // the list's background colour
    std::map<int, std::unique_ptr<Record>> records;  // per row kind
};

#include "FlickListStyle.h"

#include "FlickListStyleItemBase.h"
#include "FlickListStyleParser.h"
#include "IFlickListItem.h"
#include "Lists_p.h"
#include "OutsideXmlReader.h"
#include "ResourceManager.h"
#include "StateFile.h"

#include <QImage>
#include <QPixmap>

#include <vector>

Q_LOGGING_CATEGORY(lcLists, "kestrox.mainprovider.lists", QtWarningMsg)

// What a style gives the rows of one kind.
struct FlickListStyle::Record
{
    QPixmap *background = nullptr;          // normal background
    QPixmap *alternateBackground = nullptr; // background of rows at odd positions
    QPixmap *selectedBackground = nullptr;  // background of the selected row
    QPoint backgroundPos;                   // where each is drawn in the row
    QPoint alternateBackgroundPos;
    QPoint selectedBackgroundPos;
    // Applied to rows at even positions, and to odd ones when there are no alternates.
    std::vector<std::unique_ptr<FlickListStyleItemBase>> properties;
    // Applied to rows at odd positions.
    std::vector<std::unique_ptr<FlickListStyleItemBase>> alternateProperties;
    // Every pixmap the record has loaded. A background replaced by a later one stays
    // here until the style goes, since rows styled before may still point at it.
    std::vector<std::unique_ptr<QPixmap>> pixmaps;
};

FlickListStyle::FlickListStyle() = default;

FlickListStyle::~FlickListStyle() = default;

void FlickListStyle::load(const QString &file)
{
    // Read once, from the file opened without waiting: only a regular file within the
    // bound, so a pipe or a device in its place never holds the list.
    const QString path = listsAppPath() + file;
    QByteArray bytes;
    QString problem;
    const StateFile::Status status = StateFile::read(path, MaxFileSize, bytes, &problem);
    if (status == StateFile::Unusable)
        qCWarning(lcLists).noquote() << "list style" << path << problem << "- it is not read";
    if (status != StateFile::Read) {
        qCDebug(lcLists) << "list style" << path << "cannot be read";
        return;
    }
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    FlickListStyleParser parser(this);
    if (const OutsideXmlResult read = OutsideXmlReader::parse(bytes, &parser, path); !read)
        qCWarning(lcLists).noquote() << "list style" << read.toString() << "- read up to there";
    QT_WARNING_POP
}

void FlickListStyle::apply(QObject *item, int index)
{
    IFlickListItem *row = qobject_cast<IFlickListItem *>(item);
    if (!row)
        return;
    const int type = row->type();
    const auto found = records.find(type);
    if (found == records.end())
        return;
    const Record &r = *found->second;

    if (r.selectedBackground) {
        row->setSelBg(r.selectedBackground);
        row->setSelBgPos(r.selectedBackgroundPos);
    }
    const bool odd = index % 2 != 0;
    if (odd && r.alternateBackground) {
        row->setBg(r.alternateBackground);
        row->setBgPos(r.alternateBackgroundPos);
    } else if (r.background) {
        row->setBg(r.background);
        row->setBgPos(r.backgroundPos);
    }

    // Later properties of the same name win, as they come later in the file.
    const auto &properties = odd && !r.alternateProperties.empty() ? r.alternateProperties : r.properties;
    for (const auto &property : properties) {
        if (property->applyToType == type)
            property->apply(row, type);
    }
    row->styleSet();
}

QColor FlickListStyle::backgroundColor() const
{
    return background;
}

void FlickListStyle::setBackgroundColor(const QColor &color)
{
    background = color;
}

void FlickListStyle::addProperty(std::unique_ptr<FlickListStyleItemBase> property, bool alternate)
{
    Record &r = record(property->applyToType);
    (alternate ? r.alternateProperties : r.properties).push_back(std::move(property));
}

void FlickListStyle::setBackground(int type, BackgroundSlot slot, const QString &imageFile, const QPoint &pos)
{
    Record &r = record(type);
    // Decoded as the engine's pictures are, within their bounds; a picture that cannot be
    // used is said in a warning and leaves an empty background.
    r.pixmaps.push_back(std::make_unique<QPixmap>(QPixmap::fromImage(ResourceManager::readPicture(imageFile))));
    QPixmap *pixmap = r.pixmaps.back().get();
    if (pixmap->isNull())
        qCDebug(lcLists) << "list background" << imageFile << "cannot be read";
    switch (slot) {
    case NormalBackground:
        r.background = pixmap;
        r.backgroundPos = pos;
        break;
    case AlternateBackground:
        r.alternateBackground = pixmap;
        r.alternateBackgroundPos = pos;
        break;
    case SelectedBackground:
        r.selectedBackground = pixmap;
        r.selectedBackgroundPos = pos;
        break;
    }
}

FlickListStyle::Record &FlickListStyle::record(int type)
{
    std::unique_ptr<Record> &r = records[type];
    if (!r)
        r = std::make_unique<Record>();
    return *r;
}

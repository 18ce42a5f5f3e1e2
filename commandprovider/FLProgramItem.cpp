/*
 * Builds and draws the rows of the programs menu. The constructor picks the shown name and a row
 * font and height from the lists' VGA setting. styleSet then loads the row's icon by kind, first
 * looking in ProgramsMenu's shared icon cache under a key built from the owner's current folder.
 * paintItem draws the background, the text and the icon from what styleSet left.
 */
#include "FLProgramItem.h"

#include "DevicePaths.h"
#include "IApplication.h"
#include "ListScreen.h"
#include "ProgramsMenu.h"
#include "ResourceManager.h"
#include "ShellIcons.h"

#include <QFileInfo>
#include <QPainter>
#include <QRect>

namespace {

// The menu's row font at a row height: Tahoma (or the system's sans-serif), bold, half
// the row high.
QFont rowFont(float rowHeight)
{
    QFont f = FLPickerItem::defaultFont();
    // The font is half the row height: a 36-pixel row gives an 18-pixel font and a 72-pixel row
    // gives 36.
    f.setPixelSize(static_cast<int>(rowHeight / 2));
    return f;
}

QString rowName(const QString &path, int kind)
{
    if (kind != FLProgramItem::Shortcut)
        return path;
    // Takes the name after the last slash and drops its last four characters, so ".../Notes.lnk"
    // gives "Notes".
    const QString file = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return file.left(file.size() - 4);
}

// One of the library-wide icons, loaded from the application directory when first
// needed; a file that does not load leaves it null, to be tried again next time.
const QPixmap &sharedIcon(QPixmap &icon, const QString &file)
{
    // Only a null icon is loaded, so once a load succeeds the file is not read again.
    if (icon.isNull()) {
        IApplication *app = IApplication::instance();
        icon = QPixmap::fromImage(ResourceManager::readPicture((app ? app->appPath() : QString()) + file));
    }
    return icon;
}

} // namespace

FLProgramItem::FLProgramItem(const QString &path, int kind, bool useIconCache)
    : FLPickerItem(rowName(path, kind), rowFont(listsIsVGA() ? 72.0f : 36.0f)),
      path(path),
      useIconCache(useIconCache),
      kind(kind)
{
    // VGA doubles the row height and moves the icon from (2,3) to (4,6).
    if (listsIsVGA()) {
        iconX = 4;
        iconY = 6;
    }
    rowHeight = listsIsVGA() ? 72.0f : 36.0f;
}

FLProgramItem::~FLProgramItem() = default;

int FLProgramItem::type()
{
    return kind;
}

void FLProgramItem::styleSet()
{
    const QString folder = owner ? owner->currentFolder : QString();
    switch (kind) {
    case Shortcut: {
        // Shortcuts key the cache by the folder text followed directly by the path.
        const QString key = folder + path;
        const auto cached = ProgramsMenu::iconsCache.constFind(key);
        if (cached != ProgramsMenu::iconsCache.constEnd()) {
            icon = *cached;
            return;
        }
        // On a cache miss the icon is extracted from the shortcut itself.
        icon = extractShellIcon(path, true, 0, 0, false);
        if (useIconCache)
            ProgramsMenu::iconsCache.insert(key, icon);
        return;
    }
    case Folder: {
        // A folder's own icon comes from the icon.lnk inside it; the key doubles as the file path
        // that is tested and extracted.
        const QString key = folder + QLatin1Char('\\') + path + QStringLiteral("\\icon.lnk");
        const auto cached = ProgramsMenu::iconsCache.constFind(key);
        if (cached != ProgramsMenu::iconsCache.constEnd()) {
            icon = *cached;
            return;
        }
        // The key is converted to a local path only for the existence test.
        if (QFileInfo::exists(QString::fromStdString(DevicePaths::localPath(key.toStdString())))) {
            icon = extractShellIcon(key, true, 0, 0, true);
            if (!icon.isNull()) {
                if (useIconCache)
                    ProgramsMenu::iconsCache.insert(key, icon);
                return;
            }
        }
        // A folder without a usable icon.lnk falls back to the shared folder icon, which is not
        // put into the cache.
        icon = sharedIcon(ProgramsMenu::folderIcon(), dirIconFile);
        return;
    }
    case Back:
        icon = sharedIcon(ProgramsMenu::backIcon(), backIconFile);
        return;
    }
}

void FLProgramItem::paintItem(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *, bool pixmapDrawn)
{
    paintBackground(painter, pixmapDrawn);
    // The text starts 8 pixels right of the icon's width, so a null icon puts it at x 8.
    paintText(painter, QRect(icon.width() + 8, 0, static_cast<int>(width), static_cast<int>(rowHeight)));
    if (!icon.isNull())
        painter->drawPixmap(iconX, iconY, icon);
}

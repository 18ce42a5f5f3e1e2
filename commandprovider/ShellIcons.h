#pragma once

#include "PlatformTypes.h"
#include "kscommandprovider_export.h"

#include <QPixmap>
#include <QString>

// The icons of files, programs and shortcuts as pixmaps with transparency, for the
// programs menu, the running-windows list and the script command extractIcon. A shortcut
// (".lnk") is followed to its target, which may name its icon itself ("?file,index" or
// "?:class"), and a registered shell application (":name") to its command line. Every
// failure gives the null pixmap (or false); nothing here keeps state.

// The icon of `path` at the shell's large or small icon size, scaled to width x height
// when either is not 0 (a 0 keeps the icon's own size in that direction). `folderIcon`
// says `path` is a folder's "icon.lnk", whose target is an icon itself.
KSCOMMANDPROVIDER_EXPORT QPixmap extractShellIcon(QString path, bool large, int width, int height, bool folderIcon);
// The icon drawn at the system's large (SM_CXICON) or small (SM_CXSMICON) icon size,
// keeping its alpha; null when the handle's image cannot be decoded.
KSCOMMANDPROVIDER_EXPORT QPixmap iconToPixmap(HICON icon, bool large);
// extractShellIcon() of `source` saved to `target` in the format its suffix names (a
// JPEG's quality 0 to 100, -1 the default), as savePixmap() saves. False, and nothing
// written, when there is no icon or it cannot be saved there.
KSCOMMANDPROVIDER_EXPORT bool saveShellIcon(QString source, QString target, bool large, int width, int height,
                                            int quality);
// Saves the pixmap to `target` (a path of this machine) in the format its suffix names;
// the file is replaced only when the whole image was written. Only a regular file or
// nothing may stand at `target`: a link (even to a regular file), a FIFO, a device or a
// folder there gives false and is left as it is, with what it names. A file that cannot be
// replaced is said in a warning, once until a save of it goes through again.
KSCOMMANDPROVIDER_EXPORT bool savePixmap(const QPixmap &pixmap, const QString &target, int quality);

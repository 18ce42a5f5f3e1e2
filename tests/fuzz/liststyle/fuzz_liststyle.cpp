// List style files: each input is a style file read into a fresh style, which then styles
// the rows of a list (text rows of both kinds of position) that is painted once.

#include "FLItem.h"
#include "FlickList.h"
#include "FlickListStyle.h"
#include "FuzzSupport.h"
#include "MessageBoxes.h"

#include <QImage>
#include <QPainter>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzSupport::application();
    // The style reads files relative to the application directory: the program's folder
    // without an application object, so the input is named by its full path from there.
    const QString path = FuzzSupport::write(QStringLiteral("styles/fuzz.xml"), data, size);
    const QString relative = QDir(QCoreApplication::applicationDirPath()).relativeFilePath(path);
    FlickListStyle style;
    style.load(relative);
    {
        FlickList list;
        list.resize(240, 160);
        list.setStyle(&style);
        for (int i = 0; i < 3; ++i)
            list.addItem(new FLItem(QStringLiteral("row %1").arg(i)), -1);
        QImage image(240, 160, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        list.render(&painter);
    }
    MessageBoxes::clearRecords();
    return 0;
}

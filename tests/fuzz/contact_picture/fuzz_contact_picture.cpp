// Fuzz target of the contact pictures' decoder: the input is taken as the picture of a
// contact (or a picture file a person picks) and decoded at a widget's size and at its
// own. A picture decoded at any other size, or beyond the decoder's bounds, aborts the run.
#include "PictureReader.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

// The offscreen platform's font set-up keeps a few blocks of fontconfig for the whole
// process; LeakSanitizer reports them at exit, after every input.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Qt's image readers warn about every broken image: millions of lines to nobody.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QImage shown = PictureReader::read(bytes, QSize(48, 36));
    if (!shown.isNull() && shown.size() != QSize(48, 36)) {
        std::fprintf(stderr, "picture decoded at %d x %d\n", shown.width(), shown.height());
        std::abort();
    }
    const QImage own = PictureReader::read(bytes, QSize());
    if (!own.isNull()
        && (own.width() > PictureReader::MaxSide || own.height() > PictureReader::MaxSide
            || qint64(own.width()) * own.height() > PictureReader::MaxPixels)) {
        std::fprintf(stderr, "picture decoded at %d x %d\n", own.width(), own.height());
        std::abort();
    }
    return 0;
}

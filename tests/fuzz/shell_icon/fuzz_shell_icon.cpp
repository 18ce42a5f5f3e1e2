// Fuzz target of the shell icons' image reader: the input is taken as an icon file (ICO,
// PNG or BMP) the way the icon extraction reads one, and both icons it yields are drawn
// at the system's icon sizes. A drawn icon of any other size aborts the run.
#include "DeviceIcons.h"
#include "ShellIcons.h"
#include "SystemMetrics.h"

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

static void draw(HICON icon, bool large)
{
    const QPixmap pixmap = iconToPixmap(icon, large);
    const int side = SystemMetrics::get(large ? SM_CXICON : SM_CXSMICON);
    if (!pixmap.isNull() && pixmap.size() != QSize(side, side)) {
        std::fprintf(stderr, "icon drawn at %d x %d\n", pixmap.width(), pixmap.height());
        std::abort();
    }
    DeviceIcons::destroyIcon(icon);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    HICON large = nullptr;
    HICON small = nullptr;
    DeviceIcons::readIcon(data, size, &large, &small);
    draw(large, true);
    draw(small, false);
    return 0;
}

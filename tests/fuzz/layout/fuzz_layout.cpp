// Layout files: each input is read into both halves of a layout store, which is then
// changed, saved (forced) and read back, as the widget manager does on a switch.

#include "FuzzSupport.h"
#include "LayoutStore.h"
#include "WidgetInfo.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzSupport::application();
    const QString path = FuzzSupport::write(QStringLiteral("layouts/LayoutP0.xml"), data, size);
    const QString saved = FuzzSupport::folder() + QStringLiteral("layouts/saved.xml");
    LayoutStore store;
    store.load(path, 0);
    store.load(path, 1);
    for (const WidgetInfo &info : store.snapshot(0))
        store.update(info.name, QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("0.5"));
    store.add(QStringLiteral("fuzzW"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("0.1"), 1);
    store.save(saved, true, 0);
    LayoutStore again;
    again.load(saved, 0);
    return 0;
}

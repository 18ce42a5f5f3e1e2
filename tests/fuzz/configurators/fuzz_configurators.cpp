// Configurator definitions ("configurators/simple.xml", which widget packages add blocks
// to): each input is read into a table of widget blocks, and a settings panel is built for
// every block, without a settings store, then freed.

#include "FuzzSupport.h"
#include "SimpleConfigItem.h"
#include "SimpleConfigurator.h"
#include "SimpleConfiguratorPanel.h"
#include "SimpleConfiguratorParser.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzSupport::application();
    const QString path = FuzzSupport::write(QStringLiteral("configurators/simple.xml"), data, size);
    QHash<QString, SimpleConfigurator *> table;
    SimpleConfiguratorParser::read(path, &table);
    for (SimpleConfigurator *block : qAsConst(table)) {
        SimpleConfiguratorPanel panel(40);
        panel.setWidth(240);
        for (SimpleConfigItem *entry : qAsConst(block->items))
            panel.addItem(entry);
        panel.setWidth(480);
        panel.height();
        qDeleteAll(block->items);
        delete block;
    }
    return 0;
}

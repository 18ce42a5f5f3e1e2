// The run command's update of a person's application directory reads the person's lists
// and uninstall records, which installers and people write. Each input stands for the
// person's catalogue, provider list, settings definitions and an uninstall record at once;
// the update then merges the defaults into them and keeps the files the record lists.

#include "AppDirUpdate.h"
#include "FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString root = [] {
        const QString r = FuzzSupport::folder();
        const std::uint8_t program[] = "program";
        FuzzSupport::write(QStringLiteral("build/objects/clock.xml"), program, sizeof program - 1);
        const QByteArray catalogue = "<Widgets><Widget UniqueId=\"clock\" Widget=\"objects/clock.xml\"/></Widgets>";
        const QByteArray providers = "<Providers><Provider File=\"KSMainProvider.dll\"/></Providers>";
        const QByteArray definitions = "<Configurators><Widget UniqueID=\"clock\"><Config Text=\"S\" Type=\"boolean\" "
                                       "ConfigPath=\"seconds\"/></Widget></Configurators>";
        for (const auto &file : {qMakePair(QStringLiteral("defaults/widgets.xml"), catalogue),
                                 qMakePair(QStringLiteral("defaults/providers/providers.xml"), providers),
                                 qMakePair(QStringLiteral("defaults/configurators/simple.xml"), definitions)})
            FuzzSupport::write(file.first, reinterpret_cast<const std::uint8_t *>(file.second.constData()),
                               static_cast<std::size_t>(file.second.size()));
        return r;
    }();
    for (const char *file : {"person/widgets.xml", "person/providers/providers.xml", "person/configurators/simple.xml",
                             "person/uninstall/fuzz.xml", "person/.defaults/widgets.xml"})
        FuzzSupport::write(QLatin1String(file), data, size);
    AppDirUpdate update(root + QStringLiteral("build"), root + QStringLiteral("defaults"), root + QStringLiteral("person"));
    update.run();
    return 0;
}

// providers/providers.xml: each input is a provider list read by the application object's
// reader, which loads every provider it names (the main provider is there to be found as
// "KSMainProvider.dll"; a library loaded before stays loaded, as in a real run).

#include "AppContainer.h"
#include "Application.h"
#include "FuzzSupport.h"
#include "MessageBoxes.h"
#include "OutsideXmlReader.h"
#include "PluginsParser.h"

#include <QFileInfo>

namespace {

Application *theApplication()
{
    static Application *app = [] {
        FuzzSupport::application();
        QDir().mkpath(FuzzSupport::folder() + QStringLiteral("providers"));
        const QString plugin = QStringLiteral(KSMAINPROVIDER_PLUGIN);
        QFile::link(plugin, FuzzSupport::folder() + QStringLiteral("providers/KSMainProvider.")
                                + QFileInfo(plugin).suffix());
        QString path = FuzzSupport::folder();
        RenderEngine::setAppPath(path);
        auto *container = new AppContainer(0, 0); // both live for the whole run
        return new Application(container);
    }();
    return app;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    theApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Application *app = theApplication();
    // As the application reads its provider list: through the bounded reader of outside XML.
    PluginsParser parser(app);
    (void)OutsideXmlReader::parse(QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size)), &parser,
                                  QStringLiteral("providers.xml"));
    MessageBoxes::clearRecords();
    return 0;
}

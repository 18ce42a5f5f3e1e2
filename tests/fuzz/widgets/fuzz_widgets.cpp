// widgets.xml: each input is the catalogue file of the application directory, read by a
// fresh main provider (over a stand-in core) as at start-up and after an installation.

#include "FuzzSupport.h"
#include "MessageBoxes.h"
#include "ProviderAccess.h"
#include "RecordingApplication.h"

#include <memory>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzSupport::application();
    FuzzSupport::write(QStringLiteral("widgets.xml"), data, size);
    {
        RecordingApplication app(FuzzSupport::folder());
        ProviderAccess provider;
        provider.InitializeScript(&app);
        provider.readCatalogue();
        provider.readCatalogue(); // a second read only adds
    }
    MessageBoxes::clearRecords();
    return 0;
}

// widgetsbar.xml: each input is the bar's geometry file of the application directory, read
// by a fresh widgets bar (over a stand-in core) as at start-up. The expressions it holds
// are the bar's to run later, not read here.

#include "FuzzSupport.h"
#include "MessageBoxes.h"
#include "RecordingApplication.h"
#include "WidgetSignals.h"
#include "WidgetsBar.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzSupport::application();
    FuzzSupport::write(QStringLiteral("widgetsbar.xml"), data, size);
    {
        RecordingApplication app(FuzzSupport::folder());
        WidgetSignals widgetSignals;
        WidgetsBar bar(widgetSignals);
        bar.setApplication(&app);
        bar.readFile();
    }
    MessageBoxes::clearRecords();
    return 0;
}

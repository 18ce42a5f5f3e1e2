// The load of an ordinary large object file: 1,986 cards of five objects each (a group
// holding a rounded panel, a ring and two texts, as a clock widget draws them, with a
// comment and a short script), 9,931 objects with the file's Root in some 3.8 MB, loaded
// through the engine's Load with "onLoad" raised and removed again. It prints the time of
// each load and the objects made.
//
// Run under callgrind with --collect-load, it switches callgrind's collection on for the
// loads alone, so that callgrind's totals are the loads' instructions; bench/scan_share.sh
// runs it so in one build or several side by side and prints, for each, the share of
// those instructions that the scanner ahead of Qt's reader costs.
//
//   bench_LargeObjectFile [--cards N] [--loads N] [--collect-load]
//                                                    (defaults: 1,986 cards, 3 loads)

#include "BenchEnvironment.h"
#include "KSObject.h"
#include "RenderEngine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsView>
#include <QTemporaryDir>

#include <cstdio>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT do { } while (0)
#endif

namespace {

// One card: five objects and some 1.9 KB, with the attributes, comment and script a widget
// generator writes.
QByteArray card(int n)
{
    const QByteArray number = QByteArray::number(n);
    const QByteArray x = QByteArray::number(n % 2 * 120);
    const QByteArray y = QByteArray::number(n / 2 % 5 * 66);
    return "  <!-- Card " + number
        + ": a rounded panel with a ring, the time and the date, as the clock draws them; every\n"
          "       part drags the card. The time and the date are set by the card's refresh function,\n"
          "       which the page calls once a minute while the card is shown, and the card counts\n"
          "       how often it was refreshed so that the page can tell an idle card from a busy one.\n"
          "       A tap on the card shows the seconds for a while; a second tap hides them again. The\n"
          "       card keeps no state of its own beyond the count and the seconds' flag. -->\n"
          "  <Group Id=\"card" + number + "\" X=\"" + x + "\" Y=\"" + y + "\" Z=\"" + number + "\">\n"
          "    <Shape Id=\"back\" Type=\"RoundedRectangle\" Values=\"0;0;116;64\" CornerRadius=\"12\" FillPattern=\"LinearGradient\"\n"
          "           StartColor=\"FFFFFFE6\" EndColor=\"D6E0EAE6\" GradientVector=\"0;0;0;64\" LineColor=\"5D6D7E\" LineWidth=\"1\"\n"
          "           DragTarget=\"root\"/>\n"
          "    <Shape Id=\"ring\" Type=\"Ellipse\" Values=\"6;18;28;28\" FillColor=\"00000000\" LineColor=\"2C3E50\" LineWidth=\"2\"\n"
          "           DragTarget=\"root\"/>\n"
          "    <Text Id=\"time\" X=\"36\" Y=\"6\" RectSize=\"76;32\" Flags=\"AlignHCenter|AlignVCenter\" Text=\"12:"
        + QByteArray::number(n % 60 + 100).mid(1)
        + "\" FontFamily=\"Arial\"\n"
          "          Size=\"24px\" Weight=\"Bold\" Color=\"2C3E50\" DragTarget=\"root\"/>\n"
          "    <Text Id=\"date\" X=\"36\" Y=\"38\" RectSize=\"76;18\" Flags=\"AlignHCenter|AlignVCenter\" Text=\"Mon 3 Mar\"\n"
          "          FontFamily=\"Arial\" Size=\"11px\" Color=\"566573\" DragTarget=\"root\"/>\n"
          "    <Script>\n"
          "      this.shown = 0;\n"
          "      this.refresh = function(now) {\n"
          "        // Both texts at once, so that the card never shows a new time beside an old date.\n"
          "        this.time.text = formatDate(now, \"hh:mm\");\n"
          "        this.date.text = formatDate(now, \"ddd d MMM\");\n"
          "        this.shown = this.shown + 1;\n"
          "      };\n"
          "      this.seconds = false;\n"
          "      this.toggleSeconds = function() {\n"
          "        this.seconds = !this.seconds;\n"
          "        this.time.text = formatDate(new Date(), this.seconds ? \"hh:mm:ss\" : \"hh:mm\");\n"
          "      };\n"
          "    </Script>\n"
          "  </Group>\n";
}

QString writeFile(const QString &dir, int cards)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root Size=\"240;320\">\n";
    for (int n = 0; n < cards; ++n)
        xml += card(n);
    xml += "</Root>\n";
    const QString path = dir + QStringLiteral("/cards.xml");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size())
        return QString();
    return path;
}

int objectsBelow(const KSObject *object)
{
    int count = 1;
    for (const KSObject *child : object->children)
        count += objectsBelow(child);
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    BenchEnvironment environment;
    QApplication application(argc, argv);

    int cards = qEnvironmentVariableIntValue("KESTROX_BENCH_TINY") ? 20 : 1986;
    int loads = qEnvironmentVariableIntValue("KESTROX_BENCH_TINY") ? 1 : 3;
    const QStringList args = QCoreApplication::arguments();
    const bool collectLoad = args.contains(QStringLiteral("--collect-load"));
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--cards"))
            cards = qMax(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--loads"))
            loads = qMax(1, args.at(i + 1).toInt());
    }

    QTemporaryDir dir;
    QString appPath = dir.path() + QLatin1Char('/');
    RenderEngine::setAppPath(appPath);
    RenderEngine engine;
    QGraphicsView view(&engine.scene);
    view.resize(240, 320);
    engine.scene.setSceneRect(0, 0, 240, 320);
    const QString file = writeFile(dir.path(), cards);
    if (file.isEmpty()) {
        std::fprintf(stderr, "the object file could not be written\n");
        return 1;
    }
    std::printf("bench_LargeObjectFile: %d cards, %lld bytes\n", cards, qlonglong(QFile(file).size()));
    for (int i = 0; i < loads; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (collectLoad)
            CALLGRIND_TOGGLE_COLLECT;
        KSObject *root = engine.Load(file, QStringLiteral("cards"), true, nullptr);
        if (collectLoad)
            CALLGRIND_TOGGLE_COLLECT;
        const qint64 ms = timer.elapsed();
        const int objects = root ? objectsBelow(root) : 0;
        if (objects != cards * 5 + 1) {
            std::fprintf(stderr, "the load made %d objects, not %d\n", objects, cards * 5 + 1);
            return 1;
        }
        std::printf("load: %lld ms, %d objects\n", qlonglong(ms), objects);
        std::fflush(stdout);
        engine.Remove(root, true);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        engine.getScriptEngine()->collectGarbage();
    }
    return 0;
}

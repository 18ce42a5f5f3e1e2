// An RSS feed of 1,000 items (about 200 KB) as the network commands handle it: the parse
// into plain values as on the network thread, and the script array built from those values
// as on the GUI thread just before the callback.

#include "BenchFailures.h"
#include "KSRSSRequest.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QScriptEngine>
#include <QScriptValue>
#include <QVariantList>

#include <benchmark/benchmark.h>

namespace {

constexpr int ItemCount = 1000;

QByteArray feed()
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>\n"
                     "<title>Benchmark news</title><link>http://example.com/</link>"
                     "<description>A feed of many items</description>\n";
    for (int i = 0; i < ItemCount; ++i) {
        const QByteArray n = QByteArray::number(i);
        xml += "<item><title>Headline " + n + " of the day</title>\n"
               "<link>http://example.com/news/" + n + "</link>\n"
               "<description>\n<![CDATA[<p>The story behind headline " + n
            + ", in a sentence &amp; a bit.</p>]]>\n</description></item>\n";
    }
    return xml + "</channel></rss>\n";
}

void ParseFeed(benchmark::State &state)
{
    const QByteArray xml = feed();
    int items = 0;
    for (auto _ : state) {
        const QVariantList values = KSRSSRequest::resultValues(xml);
        items = values.at(1).toList().size();
        benchmark::DoNotOptimize(values);
    }
    state.counters["items"] = items;
    state.counters["feed_kb"] = xml.size() / 1024.0;
}
BENCHMARK(ParseFeed)->Unit(benchmark::kMillisecond);

void BuildScriptArray(benchmark::State &state)
{
    QScriptEngine engine;
    const QVariantList values = KSRSSRequest::resultValues(feed());
    int length = 0;
    for (auto _ : state) {
        const QScriptValue array = engine.toScriptValue(values.at(1));
        length = array.property(QStringLiteral("length")).toInt32();
        benchmark::DoNotOptimize(array);
    }
    state.counters["items"] = length;
}
BENCHMARK(BuildScriptArray)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return BenchFailures::runBenchmarks(argc, argv);
}

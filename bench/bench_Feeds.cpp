// An RSS feed of 1,000 items (about 200 KB) as the network commands handle it: the parse
// into plain values as on the network thread, and the script array built from those values
// as on the GUI thread just before the callback. Beside it, feeds of the default body bound
// (16 MiB) read a step at a time as on the network thread, where another host's reply
// waits for the step under way: how long the steps take.

#include "BenchFailures.h"
#include "BenchTiny.h"
#include "FeedReader.h"
#include "HostileXml.h"
#include "KSRSSRequest.h"
#include "OutsideXmlReader.h"
#include "RSSParser.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScriptEngine>
#include <QScriptValue>
#include <QVariantList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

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

// The shapes of a long feed: ordinary items; elements of as many attributes as a tag may
// have; items of 1 MiB descriptions; tags as long as a token may be (as many attributes of
// 64,000 characters); titles of references to a declared entity of 1,000 characters;
// titles full of "&"s that start no reference; titles of 50,000 undeclared HTML entities,
// each of which Qt's reader asks about.
enum Shape { OrdinaryItems, Attributes, LongTexts, LongTags, DeclaredEntities, BareAmpersands, HtmlEntities };

QByteArray shapedFeed(int shape, int size)
{
    const QByteArray open = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>Steps</title>\n";
    const QByteArray close = "</channel></rss>\n";
    switch (shape) {
    case OrdinaryItems:
        return HostileXml::filled(open,
                                  "<item><title>Headline of the day</title><link>http://example.com/news/1</link>"
                                  "<description>The story behind the headline, in a sentence &amp; a bit."
                                  "</description></item>\n",
                                  close, size);
    case Attributes:
        return HostileXml::trees("rss", "item", size, OutsideXmlReader::MaxAttributes).first().bytes;
    case LongTexts:
        return HostileXml::filled(open, "<item><title>t</title><description>" + QByteArray(qMin(size / 4, 1 << 20), 'd')
                                  + "</description></item>\n", close, size);
    case LongTags: {
        QByteArray tag = "<item";
        for (int i = 0; i < OutsideXmlReader::MaxAttributes && tag.size() < size / 4; ++i)
            tag += " a" + QByteArray::number(i) + "=\"" + QByteArray(qMin(64000, size / 300), 'v') + "\"";
        return HostileXml::filled(open, tag + "/>\n", close, size);
    }
    case DeclaredEntities:
        return HostileXml::filled("<?xml version=\"1.0\"?>\n<!DOCTYPE rss [<!ENTITY e \"" + QByteArray(1000, 'e')
                                      + "\">]>\n<rss version=\"2.0\"><channel><title>Steps</title>\n",
                                  "<item><title>" + QByteArray("&e;").repeated(1000) + "</title></item>\n", close,
                                  size);
    case BareAmpersands:
        return HostileXml::filled(open, "<item><title>" + QByteArray("a & b ").repeated(1000) + "</title></item>\n",
                                  close, size);
    default:
        return HostileXml::filled(open, "<item><title>" + QByteArray("&nbsp;").repeated(qMin(size / 8, 50000))
                                  + "</title></item>\n", close, size);
    }
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// One feed read through to its end as on the network thread, a step a call: the steps'
// count, and the longest, 99th percentile and mean of the processor time they took (the
// thread's, so that the machine's load counts for little), in milliseconds; and the
// longest in wall time.
void FeedSteps(benchmark::State &state)
{
    const QByteArray xml = shapedFeed(int(state.range(0)), BenchTiny::size(16 * 1024 * 1024, 64 * 1024));
    std::vector<double> steps;
    double longestWall = 0;
    for (auto _ : state) {
        steps.clear();
        RSSParser parser;
        FeedReader reader(xml, &parser, QStringLiteral("bench"));
        for (bool more = true; more;) {
            QElapsedTimer timer;
            timer.start();
            const double before = threadCpuMs();
            more = reader.step();
            steps.push_back(threadCpuMs() - before);
            longestWall = std::max(longestWall, double(timer.nsecsElapsed()) / 1e6);
        }
        benchmark::DoNotOptimize(parser.items);
    }
    std::vector<double> sorted = steps;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (const double ms : sorted)
        sum += ms;
    state.counters["steps"] = double(sorted.size());
    state.counters["longest_ms"] = sorted.back();
    state.counters["p99_ms"] = sorted.at(sorted.size() * 99 / 100);
    state.counters["mean_ms"] = sum / double(sorted.size());
    state.counters["longest_wall_ms"] = longestWall;
    state.counters["feed_mb"] = xml.size() / 1048576.0;
}
BENCHMARK(FeedSteps)
    ->ArgName("shape")
    ->DenseRange(OrdinaryItems, HtmlEntities)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return BenchFailures::runBenchmarks(argc, argv);
}

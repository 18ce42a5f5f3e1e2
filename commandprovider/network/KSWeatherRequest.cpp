/*
 * Turns a weather feed's body into the answer (false, the parser's properties), either in one read
 * or a step at a time.
 */
#include "KSWeatherRequest.h"

#include <QByteArray>

QVariantList KSWeatherRequest::resultValues(const QByteArray &body)
{
    WeatherParser parser;
    parser.parse(body);
    return {false, parser.result};
}

void KSWeatherRequest::networkFinished()
{
    // The member parser keeps what each step reads; the lambda reads its result only once the feed
    // has ended.
    readFeed(&parser, [this] { return QVariantList{false, parser.result}; });
}

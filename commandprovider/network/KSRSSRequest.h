#pragma once

#include "KSNetworkRequest.h"
#include "RSSParser.h"

class QByteArray;

// A request whose answer is the feed's items and channel title.
class KSRSSRequest : public KSNetworkRequest
{
    Q_OBJECT
public:
    using KSNetworkRequest::KSNetworkRequest;

    // The success answer for a body, as plain values (what crosses to the GUI thread).
    static QVariantList resultValues(const QByteArray &body);

public slots:
    void networkFinished() override;

private:
    RSSParser parser; // the body's items, as they are read
};

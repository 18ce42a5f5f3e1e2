#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

#include <string>
#include <vector>

// Point-to-point message queues inside one process (a reader and writers share a name).
// A queue handle can be waited on with NamedEvent::waitAny: it is signalled while a
// message can be read.
class KESTROPLATFORM_EXPORT PointToPointQueue
{
public:
    static HANDLE create(const std::string &name, bool readAccess, int maxMessages, int maxMessageSize);
    static void close(HANDLE queue);
    // Non-blocking read into `message`; false when the queue is empty.
    static bool read(HANDLE queue, std::vector<char> &message);
    // False when the queue is full or the message is larger than the queue allows.
    static bool write(HANDLE queue, const void *data, int size);
};

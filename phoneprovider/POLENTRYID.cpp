/*
 * Keeps the entry id bytes that scripts get back as an SMS object's id.
 */
#include "POLENTRYID.h"

POLENTRYID::POLENTRYID(const QByteArray &entryId, QObject *parent) : QObject(parent), entryId(entryId) {}

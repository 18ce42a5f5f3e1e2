#pragma once

// What the source files of KSObject, and the object file parser, share; not exported.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcObjects)

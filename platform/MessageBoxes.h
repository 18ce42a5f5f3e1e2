#pragma once

#include "kestroplatform_export.h"

#include <functional>
#include <string>
#include <vector>

// The one entry point for every message box the system shows ("Error", "Script Error",
// "Image Error", "Sound Error", script alerts, ...). A process with a GUI installs a
// handler that shows a real modal box; in tests (KESTRO_MESSAGEBOX_SINK set to 1, or
// useSink(true)) the box is recorded and show() returns IDOK at once, so no test blocks.
// Every box shown through the sink is also appended to the device folder file
// "messageboxes.log" (one line: title, a tab, the text with newlines as "\n").
class KESTROPLATFORM_EXPORT MessageBoxes
{
public:
    struct Record
    {
        std::string title;
        std::string text;
    };
    using Handler = std::function<int(const std::string &title, const std::string &text)>;

    // Shows a box with an OK button; returns IDOK. Thread-safe; the handler decides
    // which thread really shows it.
    static int show(const std::string &title, const std::string &text);

    static void setHandler(Handler handler);
    static bool sinkActive();
    static void useSink(bool on);
    // What the sink recorded in this process, oldest first.
    static std::vector<Record> records();
    static void clearRecords();
};

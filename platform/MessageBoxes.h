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
// A box has a kind: an information box and a critical box have an OK button and return
// IDOK; a question has Yes and No buttons and returns IDYES or IDNO. The sink answers a
// question with the next answer queued by queueAnswer(), or IDNO when none is queued.
class KESTROPLATFORM_EXPORT MessageBoxes
{
public:
    enum Kind { Information = 0, Critical = 1, Question = 2 };

    struct Record
    {
        std::string title;
        std::string text;
        Kind kind = Information;
        bool maximized = false; // the box asks to cover the screen
    };
    using Handler = std::function<int(const Record &box)>;

    // Shows a box and returns the button that closed it. Thread-safe; the handler
    // decides which thread really shows it.
    static int show(const std::string &title, const std::string &text, Kind kind = Information,
                    bool maximized = false);
    // The sink's answer to the next question box not yet answered (IDYES or IDNO).
    static void queueAnswer(int answer);

    static void setHandler(Handler handler);
    static bool sinkActive();
    static void useSink(bool on);
    // What the sink recorded in this process, oldest first.
    static std::vector<Record> records();
    static void clearRecords();
};

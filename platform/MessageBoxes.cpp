#include "MessageBoxes.h"

#include "DeviceFile_p.h"
#include "DeviceFolder.h"
#include "PlatformTypes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct BoxState
{
    std::mutex mutex;
    MessageBoxes::Handler handler;
    int sinkOverride = -1; // -1: follow KESTRO_MESSAGEBOX_SINK
    std::vector<MessageBoxes::Record> records;
    std::deque<int> answers; // queued answers of the sink's questions
};

BoxState &state()
{
    static BoxState *s = new BoxState; // outlives every static destructor
    return *s;
}

bool sinkFromEnvironment()
{
    const char *v = std::getenv("KESTRO_MESSAGEBOX_SINK");
    return v && std::strcmp(v, "1") == 0;
}

// One log line per box: a newline (or carriage return, or backslash) inside a field is
// escaped so that every record stays on its line; a tab in the title would split the
// fields, so it is escaped too.
std::string escapeField(const std::string &s, bool escapeTab)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\t' && escapeTab)
            out += "\\t";
        else
            out += c;
    }
    return out;
}

void appendLog(const std::string &title, const std::string &text)
{
    const std::string line = escapeField(title, true) + "\t" + escapeField(text, false) + "\n";
    // A pipe or a device put in the log's place is not written to, nor is a link (the line
    // would go to the end of whatever file it names).
    const int fd = DeviceFile::openRegular(DeviceFolder::file("messageboxes.log"), O_WRONLY | O_APPEND | O_NOFOLLOW, false);
    if (fd < 0)
        return;
    // One write with O_APPEND keeps lines of several processes whole.
    const ssize_t n = ::write(fd, line.data(), line.size());
    (void)n;
    ::close(fd);
}

} // namespace

int MessageBoxes::show(const std::string &title, const std::string &text, Kind kind, bool maximized)
{
    BoxState &s = state();
    Handler handler;
    const Record box{title, text, kind, maximized};
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        const bool sink = s.sinkOverride >= 0 ? s.sinkOverride == 1 : sinkFromEnvironment();
        if (sink) {
            s.records.push_back(box);
            appendLog(title, text);
            if (kind != Question)
                return IDOK;
            if (s.answers.empty())
                return IDNO;
            const int answer = s.answers.front();
            s.answers.pop_front();
            return answer;
        }
        handler = s.handler;
    }
    // The handler runs without the lock: it may block in a modal box or show another one.
    if (handler)
        return handler(box);
    std::fprintf(stderr, "[%s] %s\n", title.c_str(), text.c_str());
    // Nobody can answer a question here: the safe answer is No.
    return kind == Question ? IDNO : IDOK;
}

void MessageBoxes::queueAnswer(int answer)
{
    BoxState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.answers.push_back(answer);
}

void MessageBoxes::setHandler(Handler handler)
{
    BoxState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.handler = std::move(handler);
}

bool MessageBoxes::sinkActive()
{
    BoxState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.sinkOverride >= 0 ? s.sinkOverride == 1 : sinkFromEnvironment();
}

void MessageBoxes::useSink(bool on)
{
    BoxState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sinkOverride = on ? 1 : 0;
}

std::vector<MessageBoxes::Record> MessageBoxes::records()
{
    BoxState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.records;
}

void MessageBoxes::clearRecords()
{
    BoxState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.records.clear();
    s.answers.clear();
}

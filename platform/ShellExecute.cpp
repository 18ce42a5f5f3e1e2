/*
 * Carries out shell execute requests by starting programs as detached processes.
 * ShellExecute::execute journals the request, maps its paths through DevicePaths::localPath and
 * picks one of three routes: a ".lnk" regular file goes through shortcutTarget and startShortcut,
 * an executable or a name found on PATH goes through startProgram, and any other regular file is
 * passed to an opener program. Every route ends in startDetached, which forks twice and uses a
 * close-on-exec pipe to learn whether exec succeeded. splitCommand turns parameter text into
 * arguments, and no state is kept between calls.
 */
#include "ShellExecute.h"

#include "DevicePaths.h"
#include "Journal.h"
#include "RegularFile.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool isExecutableFile(const std::string &path)
{
    struct stat st;
    // stat() follows links, so a link to an executable file counts; access() then checks that the
    // file may actually be executed, not only its mode bits.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The executable that a bare name (no "/") stands for on PATH; empty when none.
std::string findOnPath(const std::string &name)
{
    const char *env = std::getenv("PATH");
    // With PATH unset, this fixed list is searched instead.
    const std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    std::string::size_type start = 0;
    // The "<=" lets an empty last entry be searched: "/bin:" tries "/bin/name" and then "./name",
    // because an empty entry means the current folder.
    while (start <= path.size()) {
        std::string::size_type end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string dir = path.substr(start, end - start);
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (isExecutableFile(candidate))
            return candidate;
        // After the last entry end equals the size, so start goes one past it and the loop stops.
        start = end + 1;
    }
    return std::string();
}

// The file to run for a program path: itself when it is an executable file, the PATH
// match for a bare name.
std::string resolveProgram(const std::string &program)
{
    // A bare name is searched on PATH; an empty name resolves to nothing without a search.
    if (program.find('/') == std::string::npos)
        return program.empty() ? std::string() : findOnPath(program);
    // A name holding a "/" is checked as given, with no search.
    return isExecutableFile(program) ? program : std::string();
}

bool endsWithNoCase(const std::string &text, const std::string &suffix)
{
    if (text.size() < suffix.size())
        return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        // Compares the last suffix.size() characters; the unsigned char casts keep tolower()
        // defined for bytes above 127.
        if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + i]))
            != std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    }
    return true;
}

// Starts the program detached (a child that starts it and ends at once, so nothing is
// left to wait for) in the working folder. True when the program's image was loaded.
bool startDetached(const std::string &program, const std::vector<std::string> &args, const std::string &directory)
{
    // Everything the children need is made before fork: between fork and exec only
    // async-signal-safe calls are made.
    std::vector<std::string> all;
    // argv[0] is the resolved file, which is also what execv() runs.
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    int report[2];
    // Close-on-exec on both ends: a successful execv() closes the grandchild's write end without
    // anything being written.
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        // The grandchild runs the program. The child exits at once, so the parent's waitpid()
        // returns and the program is never waited for.
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            int error = 0;
            if (!directory.empty() && ::chdir(directory.c_str()) != 0)
                error = errno;
            if (!error) {
                ::execv(argv[0], argv.data());
                error = errno;
            }
            // Only a failed chdir() or execv() gets here, and it sends its errno to the parent
            // before exiting with 127.
            const ssize_t n = ::write(report[1], &error, sizeof error);
            (void)n;
            ::_exit(127);
        }
        // A fork failure in the child is reported the same way, so the parent does not count it as
        // a start.
        if (grandchild < 0) {
            const int error = errno;
            const ssize_t n = ::write(report[1], &error, sizeof error);
            (void)n;
        }
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    // Reaps the short-lived child, retrying when interrupted, so no zombie is left behind.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The write end closes when the program's image is loaded (close-on-exec) or when the
    // children end; an error number arrives only when the start failed.
    int error = 0;
    ssize_t n;
    // read() returns 0 only once every write end has closed. The parent closed its own write end
    // above, so 0 means exec succeeded, while a positive count means an error number arrived.
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    // A failed read (n < 0) also counts as no start.
    return n == 0;
}

bool startProgram(const std::string &program, const std::string &parameters, const std::string &directory)
{
    const std::string file = resolveProgram(program);
    if (file.empty())
        return false;
    // The parameter text becomes separate arguments; no shell sees it.
    return startDetached(file, ShellExecute::splitCommand(parameters), directory);
}

// A shortcut's target: the text after "#" on its first line that is not a ";" line. Only
// a regular file of a shortcut's size is one.
bool shortcutTarget(const std::string &path, std::string &target)
{
    std::string text;
    // Missing files, files that are not regular and files over MaxShortcutFile bytes all fail
    // here.
    if (!RegularFile::read(path, ShellExecute::MaxShortcutFile, text))
        return false;
    std::string::size_type pos = 0;
    while (pos < text.size()) {
        std::string::size_type end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // Trailing CR, blanks and tabs are stripped, so files with CRLF line ends parse the same
        // way.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.empty() || line[0] == ';')
            continue;
        // Only the first line that is neither empty nor a ";" comment is used; without a "#" the
        // file is no shortcut.
        const std::string::size_type hash = line.find('#');
        if (hash == std::string::npos)
            return false;
        // Everything after the first "#" is taken: "3#prog -v" gives "prog -v".
        target = line.substr(hash + 1);
        return true;
    }
    return false;
}

bool startShortcut(const std::string &path, const std::string &directory)
{
    std::string target;
    if (!shortcutTarget(path, target))
        return false;
    size_t start = 0;
    while (start < target.size() && std::isspace(static_cast<unsigned char>(target[start])))
        ++start;
    std::string program;
    std::string rest;
    // A quoted program ends at the next quote. With no closing quote, the rest of the text is the
    // program and there are no parameters.
    if (start < target.size() && target[start] == '"') {
        const std::string::size_type close = target.find('"', start + 1);
        if (close == std::string::npos) {
            program = target.substr(start + 1);
        } else {
            program = target.substr(start + 1, close - start - 1);
            rest = target.substr(close + 1);
        }
    } else {
        // Without quotes, only a space (not a tab) ends the program name. The rest keeps its
        // leading blanks, which splitCommand drops.
        const std::string::size_type blank = target.find(' ', start);
        program = target.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
        if (blank != std::string::npos)
            rest = target.substr(blank + 1);
    }
    // The program name goes through the device path rule here; the caller has already mapped the
    // directory.
    return startProgram(DevicePaths::localPath(program), rest, directory);
}

} // namespace

std::vector<std::string> ShellExecute::splitCommand(const std::string &command)
{
    std::vector<std::string> args;
    std::string current;
    bool hasCurrent = false;
    // `quotes` counts a run of consecutive quote marks, and the run's effect is decided at the
    // next character that is not a quote.
    int quotes = 0;
    bool inQuote = false;
    for (const char c : command) {
        if (c == '"') {
            ++quotes;
            if (quotes == 3) {
                quotes = 0;
                current += c;
                hasCurrent = true;
            }
            continue;
        }
        // A run of one toggles quoting. A pair does nothing, so `""` adds no empty argument. A run
        // of four gives a literal quote and then a toggle.
        if (quotes) {
            if (quotes == 1)
                inQuote = !inQuote;
            quotes = 0;
        }
        // A blank outside quotes ends the current argument; repeated blanks make no empty
        // arguments. For example, `a "b c"  d` gives a, "b c", d.
        if (!inQuote && std::isspace(static_cast<unsigned char>(c))) {
            if (hasCurrent) {
                args.push_back(current);
                current.clear();
                hasCurrent = false;
            }
        } else {
            current += c;
            hasCurrent = true;
        }
    }
    if (hasCurrent)
        args.push_back(current);
    return args;
}

bool ShellExecute::isProgram(const std::string &path)
{
    return !resolveProgram(path).empty();
}

bool ShellExecute::execute(const SHELLEXECUTEINFO &info)
{
    // The journal entry is written before any check, so even an empty or failing request is
    // recorded.
    Journal::Fields fields;
    if (info.lpFile)
        fields.emplace_back("file", info.lpFile);
    if (info.lpParameters)
        fields.emplace_back("parameters", info.lpParameters);
    if (info.lpDirectory)
        fields.emplace_back("directory", info.lpDirectory);
    fields.emplace_back("show", std::to_string(info.nShow));
    Journal::record("shell.execute", fields);

    if (!info.lpFile || !*info.lpFile)
        return false;
    const std::string file = DevicePaths::localPath(info.lpFile);
    const std::string parameters = info.lpParameters ? info.lpParameters : "";
    const std::string directory = info.lpDirectory ? DevicePaths::localPath(info.lpDirectory) : std::string();

    struct stat st;
    const bool exists = ::stat(file.c_str(), &st) == 0;
    // The shortcut test comes first, so an executable file named ".lnk" is still read as a
    // shortcut.
    if (exists && S_ISREG(st.st_mode) && endsWithNoCase(file, ".lnk"))
        return startShortcut(file, directory);
    if (isProgram(file))
        return startProgram(file, parameters, directory);
    // Missing paths and anything that is not a regular file, such as a folder, start nothing.
    if (!exists || !S_ISREG(st.st_mode))
        return false;
    const char *openWith = std::getenv("KESTRO_OPEN_WITH");
    const std::string opener = (openWith && *openWith) ? openWith : "xdg-open";
    // The opener is resolved like any program: a bare name is searched on PATH.
    const std::string program = resolveProgram(opener);
    if (program.empty())
        return false;
    return startDetached(program, {file}, directory);
}

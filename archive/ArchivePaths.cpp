/*
 * Resolves and checks the paths extraction writes to. resolve walks a path one component at a time
 * from the root. While the prefix exists it follows links through realpath. Once a component is
 * missing it only appends, and ".." drops the last component. isInside compares paths on component
 * boundaries, and makeFolders creates each missing folder along a path.
 */
#include "ArchivePaths.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>

namespace {

void dropLastComponent(std::string &path)
{
    const std::size_t slash = path.rfind('/');
    path.erase(slash == std::string::npos ? 0 : slash);
}

} // namespace

bool ArchivePaths::resolve(const std::string &path, std::string *resolved)
{
    // existing says whether current names something on disk; once it is false, later components
    // are appended without lstat.
    std::string current; // "" stands for the root
    bool existing = true;
    std::size_t start = 0;
    // The "<=" lets the component after the last slash be handled; start then becomes size + 1 and
    // the loop ends.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".")
            continue;
        if (component == "..") {
            dropLastComponent(current);
            // What is left was resolved while it existed, or it does not exist.
            struct stat st;
            // Dropping a missing component can leave a prefix that exists, so existence is tested
            // again. For example, "/a/new/.." comes back to "/a".
            existing = current.empty() || ::lstat(current.c_str(), &st) == 0;
            continue;
        }
        std::string next = current + "/" + component;
        if (existing) {
            struct stat st;
            if (::lstat(next.c_str(), &st) != 0) {
                // Any lstat error other than ENOENT, such as a refused permission, makes the whole
                // resolve fail.
                if (errno != ENOENT)
                    return false;
                existing = false;
            } else if (S_ISLNK(st.st_mode)) {
                char *real = ::realpath(next.c_str(), nullptr);
                if (!real)
                    return false;
                next = real;
                std::free(real);
                // A link to the root resolves to "/", which is turned into "" to keep the root's
                // form, so the next join gives "/x" and not "//x".
                if (next == "/")
                    next.clear();
            }
        }
        current = next;
    }
    *resolved = current.empty() ? std::string("/") : current;
    return true;
}

bool ArchivePaths::isInside(const std::string &path, const std::string &folder)
{
    if (folder == "/")
        return !path.empty() && path[0] == '/';
    // The prefix test alone would put "/a/bc" inside "/a/b"; the next line requires the match to
    // end at a "/" or at the end of the path.
    if (path.compare(0, folder.size(), folder) != 0)
        return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

bool ArchivePaths::makeFolders(const std::string &folder)
{
    std::size_t pos = 0;
    while (pos < folder.size()) {
        // The search starts after pos, so the slash at pos is skipped. For "/a/b" the prefixes are
        // "/a" and then "/a/b".
        std::size_t end = folder.find('/', pos + 1);
        if (end == std::string::npos)
            end = folder.size();
        const std::string prefix = folder.substr(0, end);
        pos = end;
        // An empty prefix, the root, or a prefix ending in "/" (from "//" in the path) is skipped.
        if (prefix.empty() || prefix == "/" || prefix.back() == '/')
            continue;
        struct stat st;
        // stat follows links, so a link to a folder counts as a folder, while an existing file of
        // any other kind stops the walk.
        if (::stat(prefix.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        // EEXIST is accepted because the folder can appear between the stat and the mkdir; the
        // mode 0777 is reduced by the umask.
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

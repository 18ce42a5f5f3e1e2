#pragma once

#include <string>

// File-system steps of extraction, on UTF-8 paths with "/" between folders: resolving a
// target under the base folder, making folders and writing a file whole or not at all.
// An entry name never decides where a file lands outside the base: every folder that
// exists is resolved through its symbolic links before the target is compared, whole
// component by whole component, with the resolved base.
class ArchivePaths
{
public:
    // `path` (absolute) with ".", ".." and the symbolic links of its existing folders
    // resolved; the components that do not exist yet are taken as written. False when an
    // existing component cannot be resolved (a dangling or looping link, a name too long).
    static bool resolve(const std::string &path, std::string *resolved);
    // Whether the resolved `path` is `folder` or lies inside it.
    static bool isInside(const std::string &path, const std::string &folder);
    // Makes `folder` and every missing parent; false when one cannot be made or a
    // component is no folder.
    static bool makeFolders(const std::string &folder);
};

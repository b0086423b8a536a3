#pragma once

#include <string>
#include <vector>

namespace lokka {

// A source as a run names it: absolute, without trailing slashes.
std::string backupSourcePath(const std::string& given);

// The folder each source's copy lies in below the job's folder on the
// server, by the source's place in the list: its last name ("Фото"), or
// "Диск" for "/", numbered when an earlier source took it ("Фото 2"). By
// place rather than by what a run could open, so that a source missing for
// one run never lends its name, and its copy, to the next one.
std::vector<std::string> backupFolderNames(const std::vector<std::string>& sources);

}  // namespace lokka

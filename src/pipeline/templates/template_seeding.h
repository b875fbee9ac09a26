#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/settings/recording_type.h"

// Creating the missing template files of a layer. A file that exists is
// never replaced, also one the user creates while seeding runs: each file is
// written complete under a temporary name and then linked into place, which
// fails rather than overwrites. Seeders on several threads may run on one
// folder at once; each file is written by exactly one of them.
namespace tolvarin::templates {

using Content = std::function<std::string(RecordingType)>;

// Creates the folder (with its parents) and, for each kind in seeding order
// whose file is missing, writes content(kind) there. Answers the kinds this
// call wrote. A folder that is a link or not a folder is a Template error;
// failing to create, write or link is Io, and the kinds after it are left.
Result<std::vector<RecordingType>> seed_dir(const std::filesystem::path& folder, const Content& content);

// seed_dir with the built-in texts.
Result<std::vector<RecordingType>> seed_missing(const std::filesystem::path& folder);

// Seeds root/project/.templates with copies of the root layer's templates,
// or the built-in text of a kind the root layer has no usable file for. The
// project is made when missing and opened below the root; one that is a
// link is refused (Io "symlink").
Result<std::vector<RecordingType>> seed_project(const std::filesystem::path& root, std::string_view project);

}  // namespace tolvarin::templates

#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/notices/generator/notice_sources.h"

namespace tolvarin::notices_tool {

struct BuildFacts {
    std::string version;   // the program's version
    std::string platform;  // "linux"
    std::string arch;      // "x86_64" or "aarch64"
    std::string created;   // ISO 8601 UTC time of the document
};

// The licence list the About pane shows: {version, platform, components:
// [{kind, name, version, license, url?, texts: [keys]}], texts: {key: text}}.
nlohmann::ordered_json licenses_document(const std::vector<Component>& components, const BuildFacts& build);

// The bill of materials in SPDX 2.3 JSON: the program as the described
// package, every component a package it depends on.
nlohmann::ordered_json spdx_document(const std::vector<Component>& components, const BuildFacts& build);

}  // namespace tolvarin::notices_tool

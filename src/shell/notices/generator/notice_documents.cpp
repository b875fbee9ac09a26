#include "shell/notices/generator/notice_documents.h"

namespace tolvarin::notices_tool {

namespace {

using Json = nlohmann::ordered_json;

// SPDX identifiers allow letters, digits, "." and "-" only.
std::string spdx_id(std::string_view kind, std::string_view name) {
    std::string id = "SPDXRef-" + std::string(kind) + "-";
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-';
        id.push_back(ok ? c : '-');
    }
    return id;
}

}  // namespace

Json licenses_document(const std::vector<Component>& components, const BuildFacts& build) {
    Json list = Json::array();
    Json texts = Json::object();
    for (const Component& c : components) {
        Json entry = {{"kind", c.kind}, {"name", c.name}, {"version", c.version}, {"license", c.license}};
        if (c.url) entry["url"] = *c.url;
        entry["texts"] = Json::array();
        // An empty key means no licence text: the entry keeps an empty "texts" array. Otherwise
        // the entry holds just the key and the text goes into the shared map, where components
        // with the same key share one slot and the last text stands.
        if (!c.text_key.empty()) {
            entry["texts"].push_back(c.text_key);
            texts[c.text_key] = c.text;
        }
        list.push_back(std::move(entry));
    }
    return Json{{"version", build.version}, {"platform", build.platform + "-" + build.arch},
                {"components", std::move(list)}, {"texts", std::move(texts)}};
}

Json spdx_document(const std::vector<Component>& components, const BuildFacts& build) {
    // Version 1.2.0 on linux and x86_64 gives "Tolvarin-1.2.0-linux-x86_64", which serves as the
    // document's name and as the end of its namespace.
    const std::string product = "Tolvarin-" + build.version + "-" + build.platform + "-" + build.arch;
    const std::string root_id = "SPDXRef-Package-Tolvarin";
    Json packages = Json::array();
    packages.push_back(Json{
        {"SPDXID", root_id},
        {"name", "Tolvarin"},
        {"versionInfo", build.version},
        {"downloadLocation", "NOASSERTION"},
        {"filesAnalyzed", false},
        {"licenseConcluded", "NOASSERTION"},
        {"licenseDeclared", "NOASSERTION"},
        {"copyrightText", "NOASSERTION"},
        {"primaryPackagePurpose", "APPLICATION"},
    });
    // Grows in step with the packages: the document describes the root, then the root depends on
    // each component, so three components give four packages and four relationships.
    Json relationships = Json::array();
    relationships.push_back(
        Json{{"spdxElementId", "SPDXRef-DOCUMENT"}, {"relationshipType", "DESCRIBES"}, {"relatedSpdxElement", root_id}});
    for (const Component& c : components) {
        // The package and its relationship must carry the same id, or the dependency would point
        // at nothing.
        const std::string id = spdx_id(c.kind, c.name);
        Json package = {
            {"SPDXID", id},
            {"name", c.name},
            {"versionInfo", c.version},
            {"downloadLocation", c.download},
            {"filesAnalyzed", false},
            {"licenseConcluded", "NOASSERTION"},
            {"licenseDeclared", c.spdx_license},
            {"copyrightText", "NOASSERTION"},
        };
        if (c.url) package["homepage"] = *c.url;
        Json checksums = Json::array();
        if (c.sha256_hex) checksums.push_back(Json{{"algorithm", "SHA256"}, {"checksumValue", *c.sha256_hex}});
        if (c.sha512_hex) checksums.push_back(Json{{"algorithm", "SHA512"}, {"checksumValue", *c.sha512_hex}});
        // With neither digest known the key is left out instead of written as an empty array.
        if (!checksums.empty()) package["checksums"] = std::move(checksums);
        package["externalRefs"] = Json::array(
            {Json{{"referenceCategory", "PACKAGE-MANAGER"}, {"referenceType", "purl"}, {"referenceLocator", c.purl}}});
        packages.push_back(std::move(package));
        relationships.push_back(
            Json{{"spdxElementId", root_id}, {"relationshipType", "DEPENDS_ON"}, {"relatedSpdxElement", id}});
    }
    return Json{
        {"spdxVersion", "SPDX-2.3"},
        {"dataLicense", "CC0-1.0"},
        {"SPDXID", "SPDXRef-DOCUMENT"},
        {"name", product},
        {"documentNamespace", "https://spdx.tolvarin.invalid/" + product},
        {"creationInfo", Json{{"created", build.created}, {"creators", Json::array({"Tool: tolvarin_make_notices"})}}},
        {"packages", std::move(packages)},
        {"relationships", std::move(relationships)},
    };
}

}  // namespace tolvarin::notices_tool

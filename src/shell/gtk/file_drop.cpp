/*
 * Turns a drag's URIs into local paths and writes the JSON a page gets for a file drop.
 */
#include "shell/gtk/file_drop.h"

#include <glib.h>

#include "core/json/json.h"

namespace tolvarin::shell {

std::vector<std::string> local_paths(const std::vector<std::string>& uris) {
    std::vector<std::string> paths;
    for (const auto& uri : uris) {
        // A file on another host is no path here.
        gchar* host = nullptr;
        // The path is null for a URI that GLib cannot turn into a file name. Both strings are ours
        // to free, and g_free takes null, so skipped URIs need no branch of their own.
        gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
        const bool here = !host || g_strcmp0(host, "localhost") == 0;
        if (path && here) paths.emplace_back(path);
        g_free(host);
        g_free(path);
    }
    return paths;
}

std::string file_drop_payload(std::string_view type, const std::vector<std::string>& paths, int x, int y,
                              int scale) {
    json::Json position = json::Json::object();
    // At scale 2, a logical (10, 20) is sent as (20, 40).
    position["x"] = x * scale;
    position["y"] = y * scale;
    json::Json payload = json::Json::object();
    payload["type"] = std::string(type);
    payload["paths"] = paths;
    payload["position"] = std::move(position);
    return json::dump_compact(payload);
}

}  // namespace tolvarin::shell

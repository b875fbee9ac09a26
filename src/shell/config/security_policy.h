#pragma once

#include <string_view>

namespace tolvarin::shell {

// The content-security policy of every page. The asset: origins are the
// asset protocol through which pages show local images the program has
// allowed one by one; the ipc: origins are the command bridge. A fetch to the
// custom ipc: scheme passes only because it is listed here. Script sources
// are added per answer (the app's own origin and the script hashes).
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' asset: http://asset.localhost data:; "
    "connect-src 'self' ipc: http://ipc.localhost; style-src 'self' 'unsafe-inline'; "
    "base-uri 'self'; object-src 'none'; frame-ancestors 'none'";

}  // namespace tolvarin::shell

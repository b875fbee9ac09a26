#pragma once

#include <string_view>

namespace tolvarin::shell {

// The content-security policy of every page. The asset: origins are the
// asset protocol through which pages show local images the program has
// allowed one by one; the ipc: origins are the command bridge. A fetch to the
// custom ipc: scheme passes only because it is listed here. Script sources
// are added per answer (the app's own origin and the script hashes). Forms
// may not submit anywhere: a refused navigation still lets the network
// process open the connection of a submitted form first.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' asset: http://asset.localhost data:; "
    "connect-src 'self' ipc: http://ipc.localhost; style-src 'self' 'unsafe-inline'; "
    "base-uri 'self'; object-src 'none'; frame-ancestors 'none'; form-action 'none'";

}  // namespace tolvarin::shell

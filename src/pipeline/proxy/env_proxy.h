#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/proxy/routes.h"
#include "pipeline/proxy/system_proxy.h"

namespace tolvarin::proxy {

// The value of one environment variable; nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// This process's environment. A value that is not valid UTF-8 counts as unset.
std::optional<std::string> process_env(std::string_view name);

// The proxy the conventional variables name (HTTPS_PROXY, HTTP_PROXY,
// ALL_PROXY in upper or lower case, with NO_PROXY). Nothing when none of the
// proxy variables holds more than blanks, even if NO_PROXY is set. A value
// that does not parse leaves its route empty.
std::optional<Routes> from_env(const EnvLookup& env);

// The proxy the variables name, with origin `environment` and the variable
// that named the server a status shows (the https route's, else the http
// route's); no proxy at all when none is set.
SystemProxy env_reading(const EnvLookup& env);

// The system's proxy as this platform gives it: the proxy environment
// variables of this process.
SystemProxy read_system();

}  // namespace tolvarin::proxy

#pragma once

#include <string>
#include <string_view>

namespace tolvarin {

// "scheme://host[:port]" of an address: everything before the first "/"
// after "://"; the address itself when it has no path.
std::string_view address_origin(std::string_view url);

// The product's own download host, where its releases and the bills of
// materials of its versions are published.
std::string product_download_host();

}  // namespace tolvarin

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "app/app_core.h"
#include "core/proxy/proxy_fields.h"
#include "core/proxy/proxy_messages.h"
#include "core/proxy/proxy_server.h"
#include "core/proxy/proxy_text.h"
#include "core/secrets/api_key.h"
#include "core/secrets/key_store_error.h"

namespace tolvarin {
namespace {

// The proxy fields as they will be saved, every one checked.
struct CheckedProxy {
    std::string url;
    std::string username;
    std::string bypass;
};

// In the order the Network page shows the fields, so the first refusal the
// user reads is about the topmost one.
Result<CheckedProxy> check_fields(const proxy::ProxyInput& input) {
    CheckedProxy checked;
    const std::string_view url = proxy::text::trim(input.url);
    if (!url.empty()) {
        // Also in the modes that do not use it: a malformed address must not
        // wait in the settings for the day the user switches to manual.
        checked.url = TRY(proxy::validate_manual_url(url));
    } else if (input.mode == proxy::ProxyMode::Manual) {
        return fail(proxy::invalid_proxy(proxy::message::kEnterAddress));
    }
    checked.username = TRY(proxy::validate_field(input.username, proxy::kUsernameByteLimit));
    checked.bypass = TRY(proxy::validate_bypass(input.bypass));
    if (input.password) TRY(proxy::validate_password(*input.password));
    return checked;
}

}  // namespace

Result<Settings> AppCore::set_proxy(const proxy::ProxyInput& input) {
    const CheckedProxy checked = TRY(check_fields(input));
    if (input.password) {
        std::optional<std::string_view> password;
        if (!input.password->empty()) password = *input.password;
        TRY(deps_.secrets->set_proxy_password(password));
    }
    Result<Settings> saved = change_settings([&](Settings& s) {
        s.proxy_mode = input.mode;
        s.proxy_url = checked.url;
        s.proxy_username = checked.username;
        s.proxy_bypass = checked.bypass;
    });
    report();
    // A failed save still installs what memory holds, so a password stored
    // above takes effect with the old fields.
    apply_proxy();
    return saved;
}

proxy::ProxyStatus AppCore::proxy_status() const {
    const std::shared_ptr<const proxy::SystemProxy> system = deps_.network->system(true);
    const auto password = deps_.secrets->proxy_password();
    const bool password_set = password ? password->has_value() : secrets::is_locked(password.error());
    return proxy::ProxyStatus::of(settings().proxy_mode, *system, password_set);
}

void AppCore::use_proxy_password(const std::vector<std::string>& urls, bool may_ask) {
    const Settings copy = settings();
    if (copy.proxy_mode != proxy::ProxyMode::Manual || proxy::text::trim(copy.proxy_username).empty()) return;
    if (std::ranges::none_of(urls, [&](const std::string& url) { return deps_.network->route(url).has_value(); }))
        return;
    // Numbered before the read, which may wait on the keyring's prompt: a
    // proxy saved meanwhile is newer and stays.
    const std::uint64_t mine = proxy_applications_.fetch_add(1) + 1;
    auto password = may_ask ? secrets::proxy_password_for_use(*deps_.secrets) : deps_.secrets->proxy_password();
    // Whoever unlocked the keyring, the password it holds now is the one in
    // force; one that cannot be read now leaves what is in force alone.
    if (!password) return;
    install_proxy(mine, *std::move(password));
}

Result<std::vector<proxy::ProxyCheck>> AppCore::check_connections() {
    use_proxy_password({deps_.endpoints.openai, deps_.endpoints.anthropic, deps_.endpoints.downloads}, true);
    return proxy::check_all(deps_.network, deps_.endpoints);
}

}  // namespace tolvarin

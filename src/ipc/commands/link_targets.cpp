/*
 * Gives the address of each fixed link and tests whether a URL starts with https.
 */
#include "ipc/commands/link_targets.h"

namespace tolvarin::ipc {

std::string_view link_url(Link link) {
    switch (link) {
        case Link::Website: return "https://tolvarin.app";
        case Link::Studio: return "https://tolvarin.studio";
        case Link::Changelog: return "https://tolvarin.app/changelog/";
        case Link::OpenAiKeys: return "https://platform.openai.com/api-keys";
        case Link::AnthropicKeys: return "https://console.anthropic.com/settings/keys";
    }
    return "";
}

// substr stops at the end of a shorter URL instead of throwing; the comparison is case-sensitive.
bool is_https(std::string_view url) { return url.substr(0, 8) == "https://"; }

}  // namespace tolvarin::ipc

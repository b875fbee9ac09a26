// The four commands answered inside the handler: the snip overlay's three
// and the language list. None waits for anything.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/settings/languages.h"
#include "ipc/commands/command_frame.h"
#include "recording/snip/msg.h"

namespace tolvarin::ipc {

namespace {

// Returns no value when the snipper is there, so callers can go on; otherwise the ready-made
// refusal. Callers run it before they use services.snipper, which they dereference without another
// check.
std::optional<Answer> missing_snipper(const CommandServices& services, const CommandArgs& args) {
    if (services.snipper) return std::nullopt;
    return ipc_text("state not managed for field `snipper` on command `" + std::string(args.command()) + "`");
}

Answer snip_session(const CommandServices& services, const CommandArgs& args) {
    if (auto refused = missing_snipper(services, args)) return *refused;
    return value_answer(services.snipper->session());
}

// The snipper is checked before the id, so a call that lacks both is refused for the snipper. The
// answer null only says that the message was sent, not that it has been acted on.
Answer snip_ready(const CommandServices& services, const CommandArgs& args) {
    if (auto refused = missing_snipper(services, args)) return *refused;
    auto id = args.get<std::uint32_t>("id");
    if (!id) return ipc_text(id.error());
    services.snipper->send(snip::Msg::ready(*id));
    return Answer{true, "null"};
}

Answer snip_finish(const CommandServices& services, const CommandArgs& args) {
    if (auto refused = missing_snipper(services, args)) return *refused;
    // Both arguments are decoded before anything is sent, so a bad area leaves the session
    // untouched even if the id is good. An absent area is valid and is passed on as an empty
    // optional.
    auto decoded = args.decode<std::uint32_t, std::optional<SnipArea>>("id", "area");
    if (!decoded) return ipc_text(decoded.error());
    auto [id, area] = std::move(*decoded);
    services.snipper->send(snip::Msg::finish(id, area));
    return Answer{true, "null"};
}

Answer languages_list(const CommandServices&, const CommandArgs&) {
    // The sort works on this copy, so LANGUAGES keeps its own order; entries with equal names stay
    // in table order.
    std::vector<languages::Language> list(languages::LANGUAGES.begin(), languages::LANGUAGES.end());
    // By English name, byte by byte: the page's picker reads alphabetically.
    std::ranges::stable_sort(list, {}, &languages::Language::name);
    return value_answer(list);
}

}  // namespace

void add_sync_commands(SyncBodies& bodies) {
    bodies.emplace("snip_session", &snip_session);
    bodies.emplace("snip_ready", &snip_ready);
    bodies.emplace("snip_finish", &snip_finish);
    bodies.emplace("languages", &languages_list);
}

}  // namespace tolvarin::ipc

#pragma once

#include <string_view>

namespace tolvarin::shell {

// Whether a log message is WebKit's notice that it draws without GL because
// GTK's GL is off. The program turns GTK's GL off itself (no window of ours
// draws with it), so the notice says nothing wrong, yet reads like a fault.
bool is_gl_off_notice(std::string_view message);

// Drops that one notice from the process's log output; every other message
// goes out as before. Call once, before anything logs.
void drop_gl_off_notice();

}  // namespace tolvarin::shell

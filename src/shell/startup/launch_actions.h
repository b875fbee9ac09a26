#pragma once

#include <glib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a launch of the program asks for before anything else of the program
// loads: a shortcut's action handed to the running instance over the
// session bus (the desktop runs "tolvarin --toggle-recording" for a key),
// or a refusal of an argument that only looks like an option. GIO only, so
// that a shortcut's launch costs a bus call, not a start of the toolkit.
namespace tolvarin::shell::launch {

// The two actions a launch may hand over, by their option's name (without
// the two hyphens).
enum class Action { ToggleRecording, Screenshot };
std::string_view option_name(Action action);

// The action when the arguments after the program are exactly one action's
// option; none otherwise (files, several options, nothing).
std::optional<Action> requested_action(const std::vector<std::string>& args);

// The text to print for an argument that starts with a dash-like character
// other than the hyphen (an en or em dash, as a page or a word processor
// draws "--"), when no file of that name exists: typed as shown, it would be
// taken for a file to import and do nothing. None when every argument is
// fine.
std::optional<std::string> refused_argument(const std::vector<std::string>& args);

// Where the running instance answers the actions: its object and interface
// on the session bus, under the program's bus name.
std::string action_object_path(std::string_view identifier);
std::string action_interface(std::string_view identifier);
// The error name of a refused action; its message is the reason.
std::string action_error(std::string_view identifier);

// What a launch tells the user when it could not take its place beside the
// running instance on the session bus, or hand it an action. An instance
// that holds the program's name but does not answer (stopped, or stuck)
// gets the same help on every road: how to end it. `reaches_running_program`
// when the launch was to reach an instance rather than start one. One line,
// which names the program once.
std::string unreachable_message(const GError* error, bool reaches_running_program);

// How a hand-over ended.
struct HandOver {
    // The running instance answered: its exit status for this launch (0:
    // done; 1: refused, or not reached, with `message` saying why).
    std::optional<int> status;
    // The line to print, empty when there is nothing to say.
    std::string message;
};

// Asks the instance that owns `identifier` on the session bus to run the
// action and waits for its answer. When no instance runs (or the bus cannot
// be reached), `status` is none and the caller starts the program itself.
// An instance still starting is waited for up to a few seconds.
HandOver hand_over(Action action, std::string_view identifier);

}  // namespace tolvarin::shell::launch

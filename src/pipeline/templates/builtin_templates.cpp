/*
 * Maps each recording kind to a file name and a prompt text through two parallel switches. Both
 * return views of string literals, so the results stay valid for the whole run. Template reading
 * looks for the name in each layer and falls back to the text; seeding writes the text under the
 * name.
 */
#include "pipeline/templates/builtin_templates.h"

namespace tolvarin::templates {
namespace {

// Seeding writes these texts to disk unchanged, so each must stay valid UTF-8, not blank and
// within kMaxBytes, or read_layer would refuse the file it was seeded from.
constexpr std::string_view kMeeting =
    "You are given the transcript of a meeting. Write a concise summary in Markdown with these sections:\n"
    "\n"
    "## Summary\n"
    "A short paragraph on what the meeting was about.\n"
    "\n"
    "## Decisions\n"
    "A bullet list of decisions that were made.\n"
    "\n"
    "## Action items\n"
    "A bullet list of tasks, with the owner and due date when they were mentioned.\n"
    "\n"
    "## Open questions\n"
    "A bullet list of questions that stayed unresolved.\n"
    "\n"
    "Reply in the language of the transcript. Do not invent details that are not in the transcript.\n";

constexpr std::string_view kBrainstorm =
    "You are given the transcript of a brainstorming session. Organize it in Markdown with these sections:\n"
    "\n"
    "## Themes\n"
    "The main topics that came up, each with one line of context.\n"
    "\n"
    "## Ideas\n"
    "A bullet list of the distinct ideas, grouped by theme.\n"
    "\n"
    "## Next steps\n"
    "A bullet list of what to try or decide next.\n"
    "\n"
    "Reply in the language of the transcript. Do not invent ideas that are not in the transcript.\n";

constexpr std::string_view kPrompt =
    "You are given a transcript of someone thinking aloud about a task they want an AI assistant to do. Turn it "
    "into one clean, self-contained prompt for an AI assistant.\n"
    "\n"
    "State the goal, the relevant context, the constraints and the expected output format. Remove filler words and "
    "false starts. Keep every requirement the speaker mentioned and add none.\n"
    "\n"
    "Reply with the prompt only, in the language of the transcript.\n";

}  // namespace

std::string_view file_name(RecordingType kind) {
    switch (kind) {
        case RecordingType::Meeting: return "meeting.md";
        case RecordingType::Brainstorm: return "brainstorm.md";
        case RecordingType::Prompt: return "prompt.md";
    }
    // Reached only by a value outside the enumerators, such as a cast integer. With no default in
    // the switch, compilers can warn when a new kind is not handled.
    return "meeting.md";
}

std::string_view builtin(RecordingType kind) {
    switch (kind) {
        case RecordingType::Meeting: return kMeeting;
        case RecordingType::Brainstorm: return kBrainstorm;
        case RecordingType::Prompt: return kPrompt;
    }
    // The same fallback as in file_name, so a kind out of range gets the meeting name and the
    // meeting text together.
    return kMeeting;
}

}  // namespace tolvarin::templates

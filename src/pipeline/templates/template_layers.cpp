/*
 * Finds a template by calling read_layer once per folder; that call checks the folder, reads the
 * file under a size cap and validates the text. Three outcomes steer the search: a text ends it,
 * an empty optional moves on to the next layer, and an error leaves at once through TRY. Nothing
 * is cached here, so each call reads the files anew.
 */
#include "pipeline/templates/template_layers.h"

#include <sys/stat.h>

#include "core/files/atomic.h"
#include "core/text/unicode.h"
#include "pipeline/templates/builtin_templates.h"

namespace tolvarin::templates {
namespace {

constexpr std::string_view kTooLargeReason = "is larger than 64 KiB";

AppError file_error(std::string_view label, RecordingType kind, std::string_view reason) {
    std::string text = "Template ";
    text += label;
    text += '/';
    text += file_name(kind);
    text += ": ";
    text += reason;
    return AppError(AppError::Kind::Template, std::move(text));
}

// Why an atomic read was refused, in the words of a template error; nothing
// for a missing file.
std::optional<std::string_view> read_failure_reason(const AppError& error) {
    // An Io error tells its cause only by its text here, so these comparisons depend on the exact
    // constants; an unmatched cause gets the general reason at the end.
    if (error.kind() == AppError::Kind::Io) {
        const std::string& t = error.text();
        if (t == io_kind_name(IoKind::NotFound)) return std::nullopt;
        if (t == atomic::kSymlink) return "is a symbolic link";
        if (t == atomic::kTooLarge) return kTooLargeReason;
        if (t == atomic::kNotRegular) return "is not a file";
    }
    return "could not be read";
}

}  // namespace

Result<void> check_dir(const std::filesystem::path& folder) {
    struct stat st {};
    // lstat examines the link itself; stat would follow it, and the symbolic link test below could
    // never succeed.
    if (::lstat(folder.c_str(), &st) != 0) return {};
    if (S_ISLNK(st.st_mode)) return fail(AppError(AppError::Kind::Template, "Template folder is a symbolic link"));
    if (!S_ISDIR(st.st_mode)) return fail(AppError(AppError::Kind::Template, "Template folder is not a folder"));
    return {};
}

AppError invalid(std::string_view label, RecordingType kind) {
    return file_error(label, kind, kTooLargeReason);
}

Result<std::optional<std::string>> read_layer(const std::filesystem::path& folder, std::string_view label,
                                              RecordingType kind) {
    TRY(check_dir(folder));
    auto bytes = atomic::read_regular_under(folder / file_name(kind), kMaxBytes, std::nullopt);
    if (!bytes) {
        std::optional<std::string_view> reason = read_failure_reason(bytes.error());
        if (!reason) return std::optional<std::string>();
        return fail(file_error(label, kind, *reason));
    }
    if (!text::is_valid_utf8(*bytes)) return fail(file_error(label, kind, "is not UTF-8"));
    // Trimming serves only the blank test; the text returned keeps its white space.
    if (text::trim_white_space(*bytes).empty()) return fail(file_error(label, kind, "is empty"));
    return std::optional<std::string>(std::move(*bytes));
}

Result<std::string> read(const std::filesystem::path& root, std::string_view project, RecordingType kind) {
    // For the project "Standup" the label is "Standup/.templates", and a blank file gives
    // "Template Standup/.templates/meeting.md: is empty".
    const std::string project_label = std::string(project) + "/" + std::string(kFolderName);
    if (auto text = TRY(read_layer(root / project / kFolderName, project_label, kind))) return std::move(*text);
    if (auto text = TRY(read_layer(root / kFolderName, kFolderName, kind))) return std::move(*text);
    return std::string(builtin(kind));
}

}  // namespace tolvarin::templates

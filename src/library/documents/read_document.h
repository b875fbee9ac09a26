#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "library/documents/doc_kind.h"
#include "library/documents/recording_doc.h"

// Reading a recording's documents for the reading pane. Nothing here writes.
namespace tolvarin::documents {

// The message of a document that is a symbolic link, which is never read.
inline constexpr std::string_view kDocumentLink =
    "This document is a link to another file, and Tolvarin opens only files kept in the recording folder";

// The error of reading the document `file` as the user sees it: a missing
// file is DocumentNotFound(file), a link has a sentence of its own (Io
// kDocumentLink), anything else stays.
AppError document_error(AppError error, std::string_view file);

// The file name of the document: "transcript.md" for the transcript; for the
// output the written document the folder holds (written_document), else the
// one of the kind in the folder's pipeline.json, or DocumentNotFound("output")
// when that cannot be read.
Result<std::string> resolve_file(const std::filesystem::path& recording_dir, DocKind kind);

// The document of root/project/folder, read whole (at most 4 MiB) without
// leaving the recording folder. The project name is used exactly as given.
// Fails with InvalidRoot for a relative root, InvalidProjectName for a bad
// name, RecordingNotFound when the folder name is no recording folder's or
// a folder on the way is not a real one, DocumentNotFound(file name) when
// the file is missing, and Io for a refused read or text that is not UTF-8.
Result<RecordingDoc> read_document(const std::filesystem::path& root, std::string_view project,
                                   std::string_view folder, DocKind kind);

}  // namespace tolvarin::documents

#pragma once

#include <cstdint>
#include <string_view>

#include "core/error/result.h"
#include "core/files/folder.h"

// The durable writes of the encoder and of the recovery of a recording cut
// off by a crash. Failures are Encoder errors "file {step} status {errno}".
namespace tolvarin::recording::encoder {

AppError file_failure(std::string_view step, int err);

// Writes all of `bytes` at `offset`, retrying short writes.
Result<void> write_all_at(int fd, std::string_view bytes, std::uint64_t offset);

// fdatasync: the data and the size, which is all a reader after a crash needs.
Result<void> sync_data(int fd);
// fsync: also the rest of the file's metadata.
Result<void> sync_file(int fd);
// Makes the entries of the folder (a rename, a new file) survive a power cut.
Result<void> sync_dir(const atomic::Folder& dir);

}  // namespace tolvarin::recording::encoder

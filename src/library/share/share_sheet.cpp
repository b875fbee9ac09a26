/*
 * Passes the file to the opener's reveal and drops the result.
 */
#include "library/share/share_sheet.h"

namespace tolvarin::share::sheet {

void show(Opener& opener, const std::filesystem::path& file) { (void)opener.reveal(file); }

}  // namespace tolvarin::share::sheet

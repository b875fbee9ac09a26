#pragma once

namespace tolvarin {

// What searches keep between runs (the folded texts of the documents). The
// core owns one behind its own mutex, empty at start; only the library search
// reads and fills it, and gives it its members.
struct SearchCache {};

}  // namespace tolvarin

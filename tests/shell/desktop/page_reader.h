#pragma once

// What the windows of a program started with PageReader::environment() show,
// read inside the program by the test's GTK module (page_reader_module.cpp):
// the pages' text, where their elements lie, how their words wrap, and the
// items of an open native menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/desktop/desktop_session.h"

namespace tolvarin::test {

class PageReader {
public:
    explicit PageReader(const DesktopSession& desktop) : PageReader(desktop.snapshots().parent_path() / "page-reader") {}
    // Requests and answers go through `dir`.
    explicit PageReader(std::filesystem::path dir) : dir_(std::move(dir)) { std::filesystem::create_directories(dir_); }

    std::map<std::string, std::string> environment() const {
        return {{"GTK_MODULES", TOLVARIN_PAGE_READER_MODULE}, {"TOLVARIN_PAGE_READER_DIR", dir_.string()}};
    }

    // The text of each element of the titled window's page that `selector`
    // matches; none when the module did not answer (no such window yet).
    std::optional<std::vector<std::string>> texts(const std::string& title, const std::string& selector) const {
        return read(title, selector, "text");
    }

    // The text of each line that the matching elements' words are laid out
    // on, left to right.
    std::optional<std::vector<std::string>> lines(const std::string& title, const std::string& selector) const {
        return read(title, selector, "lines");
    }

    // The items of the open native menu: "<label>\t<accelerator as shown>".
    std::optional<std::vector<std::string>> menu_items() const { return read("", "", "menu"); }

    // The items of the open native menu and whether each can be chosen:
    // "<label>\ton" or "<label>\toff".
    std::optional<std::vector<std::string>> menu_offers() const { return read("", "", "offers"); }

    // What the program's clipboard offers as HTML and as text: "html <bytes>
    // <first 32 bytes>", "text <bytes> <first 32 bytes>", or "<kind> none".
    std::optional<std::vector<std::string>> clipboard() const { return read("", "", "clipboard"); }

    // The longest the program's main loop kept a timer of a millisecond
    // waiting since the last call, in milliseconds; the first call starts
    // the timer.
    std::optional<double> longest_stall() const {
        const auto answer = read("", "", "stall");
        if (!answer || answer->size() != 1) return std::nullopt;
        return std::stod(answer->front());
    }

    struct Box {
        std::string element;
        bool shown = false;
        double left = 0, top = 0, right = 0, bottom = 0;

        // Inside `outer`, give or take the rounding of a fraction of a pixel.
        bool inside(double outer_left, double outer_top, double outer_right, double outer_bottom) const {
            constexpr double kSlack = 0.5;
            return left >= outer_left - kSlack && top >= outer_top - kSlack && right <= outer_right + kSlack &&
                   bottom <= outer_bottom + kSlack;
        }
        bool inside(const Box& outer) const { return inside(outer.left, outer.top, outer.right, outer.bottom); }
    };
    struct Layout {
        double width = 0, height = 0;  // the page's viewport
        std::vector<Box> boxes;
    };

    // Where the matching elements show, less what their scrolling ancestors
    // hide; what an ancestor merely cuts counts as still there, so a control
    // cut by the window's edge lies outside the window.
    std::optional<Layout> boxes(const std::string& title, const std::string& selector) const {
        const auto answer = read(title, selector, "boxes", 1);
        if (!answer || answer->empty() || !answer->front().starts_with("viewport=")) return std::nullopt;
        Layout layout;
        std::istringstream(answer->front().substr(9)) >> layout.width >> layout.height;
        for (auto line = answer->begin() + 1; line != answer->end(); ++line) {
            const auto tab = line->rfind('\t');
            if (tab == std::string::npos) return std::nullopt;
            Box box{line->substr(0, tab)};
            std::istringstream where(line->substr(tab + 1));
            box.shown = static_cast<bool>(where >> box.left >> box.top >> box.right >> box.bottom);
            layout.boxes.push_back(box);
        }
        return layout;
    }

    // The middle of the first element the selector matches that shows and
    // whose description (see boxes) holds `part`, in the page's pixels.
    struct Point {
        int x = 0, y = 0;
    };
    std::optional<Point> middle(const std::string& title, const std::string& selector,
                                const std::string& part = "") const {
        const auto layout = boxes(title, selector);
        if (!layout) return std::nullopt;
        for (const Box& box : layout->boxes)
            if (box.shown && box.element.find(part) != std::string::npos)
                return Point{static_cast<int>((box.left + box.right) / 2), static_cast<int>((box.top + box.bottom) / 2)};
        return std::nullopt;
    }

    // Waits until the page shows exactly these texts for the selector; the
    // last ones read otherwise.
    ::testing::AssertionResult shows(const std::string& title, const std::string& selector,
                                     const std::vector<std::string>& expected,
                                     std::chrono::milliseconds wait = std::chrono::seconds(40)) const {
        std::optional<std::vector<std::string>> last;
        if (DesktopSession::wait_for([&] { return (last = texts(title, selector)) == expected; }, wait))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << selector << " shows " << ::testing::PrintToString(last) << ", not "
                                             << ::testing::PrintToString(expected) << " (the reader's last answer: "
                                             << last_answer_ << ")";
    }

    // Waits until some element the selector matches holds `part`.
    ::testing::AssertionResult holds(const std::string& title, const std::string& selector, const std::string& part,
                                     std::chrono::milliseconds wait = std::chrono::seconds(40)) const {
        std::optional<std::vector<std::string>> last;
        const auto found = [&] {
            last = texts(title, selector);
            return last &&
                   std::ranges::any_of(*last, [&](const std::string& t) { return t.find(part) != std::string::npos; });
        };
        if (DesktopSession::wait_for(found, wait)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << selector << " shows " << ::testing::PrintToString(last)
                                             << ", nothing with " << part << " (the reader's last answer: "
                                             << last_answer_ << ")";
    }

    // The module's last answer, for a failure's message.
    const std::string& last_answer() const { return last_answer_; }

private:
    // The answer's lines after "matches=<n>": n of them, and `extra` more
    // before them.
    std::optional<std::vector<std::string>> read(const std::string& title, const std::string& selector,
                                                 const std::string& kind, int extra = 0) const {
        const std::filesystem::path answer = dir_ / "answer";
        std::filesystem::remove(answer);
        write_file(dir_ / "request.part", title + "\n" + selector + "\n" + kind + "\n");
        std::filesystem::rename(dir_ / "request.part", dir_ / "request");
        if (!DesktopSession::wait_for([&] { return std::filesystem::exists(answer); }, std::chrono::seconds(10))) {
            last_answer_ = std::filesystem::exists(dir_ / "request") ? "the request was never taken"
                                                                      : "no answer within 10 s";
            return std::nullopt;
        }
        last_answer_ = read_file(answer);
        std::istringstream lines(last_answer_);
        std::string line;
        if (!std::getline(lines, line) || !line.starts_with("matches=")) return std::nullopt;
        std::vector<std::string> out;
        for (int n = std::stoi(line.substr(8)) + extra; n > 0 && std::getline(lines, line); --n) out.push_back(line);
        return out;
    }

    std::filesystem::path dir_;
    mutable std::string last_answer_;
};

}  // namespace tolvarin::test

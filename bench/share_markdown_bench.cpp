// What the formatted_html command runs (share::formatted: the screenshot
// reference rewrite, then the Markdown rendering that the share page, the
// packages and the mail draft use too) on documents at the 4 MiB a shared
// document may hold, beside md4c's own HTML renderer (md_html, from
// libmd4c-html) on the same input with the same extensions: the ordinary
// documents as the yardstick, then every shape that makes Markdown readers
// slow or their pages large (runs of brackets and delimiters, openers that
// never close, brackets over many lines of one paragraph, references used
// many times, deep nesting, wide, long and many tables, raw HTML, NUL bytes,
// screenshot references that never close, one screenshot used to the end).
// The goal is under one second and a page of a few times the document for
// each. Our rendering runs in the renderer process the program starts for
// it; its processor time counts with ours, and two rows of an ordinary
// transcript rendered in this process show what the renderer process's
// start costs. The renderer's peak resident size is measured in a run of
// its own under GNU time (/usr/bin/time). The
// screenshot used to the end is rendered as the self-contained page renders
// it, embedded from a file of 100 KiB; md4c's side writes the name at each
// use, so its page says little there.
//
// Both sides run one thread, each run in a child process of its own forked
// after the inputs are made, which times itself (wall and processor time)
// and is stopped past a time limit or a memory limit, since md4c's own
// renderer takes minutes and gigabytes on some shapes. Rounds alternate the
// order of the two sides; the figures are medians. Pin the process to one
// core (taskset) so that both sides get the same one. Fails nothing.
//
// Arguments, all optional: the document size in bytes, a part of the names
// of the inputs to run, the time limit in seconds.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <md4c-html.h>
#include <md4c.h>

#include "library/share/hostile_markdown.h"
#include "library/share/markdown_html.h"
#include "library/share/markdown_render.h"
#include "library/share/renderer_process.h"
#include "library/share/renderer_request.h"
#include "forked_run.h"
#include "paired_runs.h"

namespace {

using namespace tolvarin;

constexpr int kRounds = 3;
// The same extensions as the share renderer.
constexpr unsigned kParserFlags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS;
constexpr rlim_t kMemoryLimit = rlim_t{2} << 30;

struct Cost {
    double wall = 0;  // seconds
    double cpu = 0;   // seconds of processor time, with the renderer process's
    double resident = 0;  // megabytes this process grew by at its peak
    std::size_t output = 0;
};

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

double clock_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs `work` (which answers its output's size) in a child process; nothing
// when it failed or ran past `limit` seconds.
std::optional<Cost> run_in_child(const std::function<std::size_t()>& work, double limit) {
    return bench::run_forked(
        [&] {
            // This child holds every input from its start; what it adds to
            // that is the work's.
            const double resident_before = bench::resident_megabytes();
            const double wall = clock_seconds(CLOCK_MONOTONIC);
            const double cpu = clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
            Cost cost;
            cost.output = work();
            cost.cpu = clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
            cost.wall = clock_seconds(CLOCK_MONOTONIC) - wall;
            // The renderer processes ended and were reaped in `work`; none ran
            // before it in this child.
            rusage self{};
            rusage renderers{};
            getrusage(RUSAGE_SELF, &self);
            getrusage(RUSAGE_CHILDREN, &renderers);
            cost.cpu += seconds_of(renderers.ru_utime) + seconds_of(renderers.ru_stime);
            // The renderer's peak is measured apart (renderer_megabytes): a
            // process started from this one counts this one's size as its own.
            cost.resident = static_cast<double>(self.ru_maxrss) / 1024.0 - resident_before;
            return cost;
        },
        limit, kMemoryLimit);
}

void append(const MD_CHAR* text, MD_SIZE size, void* out) { static_cast<std::string*>(out)->append(text, size); }

struct Side {
    std::vector<Cost> runs;
    bool stopped = false;  // failed or past the limit once: not run again

    void run(const std::function<std::size_t()>& work, double limit) {
        if (stopped) return;
        if (const std::optional<Cost> cost = run_in_child(work, limit)) {
            runs.push_back(*cost);
        } else {
            stopped = true;
        }
    }
    std::string figure(double Cost::*field, double limit, double scale = 1000) const {
        return bench::figure(runs, stopped, field, limit, scale);
    }
    double wall() const { return bench::median_of(runs, &Cost::wall); }
};

struct Input {
    std::string name;
    std::string text;
    Side ours;
    Side theirs;
    // Our rendering of the text, when not formatted_html's.
    std::function<std::size_t(const std::string&)> render;
};

// The peak resident size of the renderer process on `text`, in megabytes,
// as GNU time reports it for a renderer started from that small program
// rather than from this large one; nothing without it.
std::optional<double> renderer_megabytes(const std::filesystem::path& folder, const std::string& text) {
    const std::optional<std::filesystem::path> renderer = share::find_renderer();
    if (!renderer || !std::filesystem::exists("/usr/bin/time")) return std::nullopt;
    const std::filesystem::path request = folder / "request";
    const std::filesystem::path report = folder / "peak";
    std::ofstream(request, std::ios::binary) << share::encode_request({}, share::renderer_limits(text.size()).output_bytes, text);
    const std::string command = "/usr/bin/time -f %M -o '" + report.string() + "' '" + renderer->string() + "' < '" +
                                request.string() + "' > /dev/null 2>&1";
    // A renderer that stops past its budget ends with a status of its own;
    // time then reports that on a line before the size.
    std::system(command.c_str());
    std::ifstream in(report);
    std::string line;
    std::optional<double> kilobytes;
    while (std::getline(in, line)) {
        char* end = nullptr;
        const double value = std::strtod(line.c_str(), &end);
        if (end != line.c_str() && *end == '\0') kilobytes = value;
    }
    if (!kilobytes) return std::nullopt;
    return *kilobytes / 1024.0;
}

// A folder of the temporary folder, gone with the object.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string name = (std::filesystem::temp_directory_path() / "share-markdown-bench-XXXXXX").string();
        if (mkdtemp(name.data()) != nullptr) path_ = name;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::size_t size = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 4 * 1024 * 1024;
    const std::string only = argc > 2 ? argv[2] : "";
    const double limit = argc > 3 ? std::strtod(argv[3], nullptr) : 5.0;

    std::vector<Input> inputs;
    const auto add = [&](std::string name, std::string text) {
        if (name.find(only) != std::string::npos) inputs.push_back(Input{std::move(name), std::move(text), {}, {}, {}});
    };
    for (test::MarkdownShape& shape : test::markdown_shapes(size)) add(shape.name, std::move(shape.text));
    add("one line of \"![\" (screenshot references)", test::fill_to(size, "!["));
    add("one line of open screenshot targets", test::fill_to(size, "![shot-a.png]("));
    add("one line of open screenshot <targets", test::fill_to(size, "![shot-a.png](<"));
    add("one line of long screenshot names", test::fill_to(size, "![shot-" + std::string(80, 'a') + ".png]("));
    add("one line of screenshot references", test::fill_to(size, "![shot-a.png](shot-a.png) "));
    add("lines of screenshot names", test::fill_to(size, "shot-a.png\n"));
    const ScratchFolder scratch;
    const std::filesystem::path shot = scratch.path() / "shot-a.png";
    std::ofstream(shot, std::ios::binary) << std::string(100 * 1024, '\x89');
    // The renderer process's start: the ordinary transcript rendered in
    // this process (with the same bounds and passes) beside the rows above.
    for (const std::size_t transcript : {std::size_t{16} * 1024, size}) {
        const std::string name = "ordinary transcript of " + std::to_string(transcript / 1024) + " KiB";
        add(name + ", renderer process", test::ordinary_transcript(transcript));
        add(name + ", in this process", test::ordinary_transcript(transcript));
        if (!inputs.empty() && inputs.back().name.ends_with("in this process")) {
            inputs.back().render = [](const std::string& text) {
                return share::markdown_html(text, {}, static_cast<std::size_t>(-1)).html.size();
            };
        }
    }
    add("a screenshot of 100 KiB used to the end, embedded", test::fill_to(size, "![x][s] ", "[s]: shot-a.png\n\n"));
    if (!inputs.empty() && inputs.back().name.starts_with("a screenshot of 100 KiB")) {
        inputs.back().render = [&shot](const std::string& text) {
            const share::Embedded embedded{{{"shot-a.png", shot}}};
            return share::render_markdown(text, embedded).size() + embedded.shots->style().size();
        };
    }

    for (int round = 0; round < kRounds; ++round) {
        for (Input& input : inputs) {
            const auto ours = [&] {
                return input.render ? input.render(input.text) : share::formatted(input.text).html.size();
            };
            const auto theirs = [&] {
                std::string html;
                md_html(input.text.data(), static_cast<MD_SIZE>(input.text.size()), append, &html, kParserFlags, 0);
                return html.size();
            };
            if (round % 2 == 0) {
                input.ours.run(ours, limit);
                input.theirs.run(theirs, limit);
            } else {
                input.theirs.run(theirs, limit);
                input.ours.run(ours, limit);
            }
        }
    }

    std::printf("formatted_html (ours) and md4c's md_html (theirs) at %zu bytes per input, one thread each, "
                "median of %d rounds in child processes (goal: ours under 1000 ms and a few times the input)\n",
                size, kRounds);
    std::printf("%-62s %9s %9s %7s %7s %9s %9s %7s %7s\n", "", "ours ms", "ours cpu", "prog MB", "rend MB", "theirs ms",
                "their cpu", "o/t", "out/in");
    for (const Input& input : inputs) {
        std::size_t output = 0;
        for (const Cost& cost : input.ours.runs) output = cost.output;
        char ratio[16] = "-";
        if (!input.ours.stopped && !input.theirs.stopped && input.theirs.wall() > 0) {
            std::snprintf(ratio, sizeof ratio, "%.2f", input.ours.wall() / input.theirs.wall());
        }
        char grown[16] = "-";
        if (!input.ours.stopped && !input.text.empty()) {
            std::snprintf(grown, sizeof grown, "%.2f", static_cast<double>(output) / static_cast<double>(input.text.size()));
        }
        char renderer[16] = "-";
        if (!input.render || input.name.starts_with("a screenshot")) {
            if (const std::optional<double> peak = renderer_megabytes(scratch.path(), input.text)) {
                std::snprintf(renderer, sizeof renderer, "%.1f", *peak);
            }
        }
        std::printf("%-62s %9s %9s %7s %7s %9s %9s %7s %7s\n", input.name.c_str(), input.ours.figure(&Cost::wall, limit).c_str(),
                    input.ours.figure(&Cost::cpu, limit).c_str(), input.ours.figure(&Cost::resident, limit, 1).c_str(),
                    renderer, input.theirs.figure(&Cost::wall, limit).c_str(),
                    input.theirs.figure(&Cost::cpu, limit).c_str(), ratio, grown);
    }
    std::printf("(\"prog MB\": what this process grew by; \"rend MB\": the renderer process's peak, measured in a run of "
                "its own, with the screenshot row's images left out)\n");
    std::printf("(\"> N\": stopped past the time limit of N ms or the memory limit of %llu GiB)\n",
                static_cast<unsigned long long>(kMemoryLimit >> 30));
    return 0;
}

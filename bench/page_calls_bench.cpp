// A page's call from its arrival to its command, as the shell takes it
// (OrderedCalls over a stream of memory, on a GLib main loop): the largest
// call each document command accepts, in the shapes that make JSON readers
// slow or large (many keys, many empty objects, long arrays, runs of "["
// nesting arrays, and a document of "![" runs as the page would send it),
// beside an ordinary call of the same size and command (prose in its
// members). Each row is the call's wall and processor time (the main loop
// and the reader thread), the main loop's longest turn while the call was
// read and parsed (the gap between two ticks of a 5 ms timer, less the 5
// ms), the memory the call added at its peak, and whether it was accepted.
// The figures leave out making the body (done before the child starts) and
// the command itself.
//
// Each run is a child process of its own, forked once its input is made,
// stopped past a time limit and held to a memory limit; rounds alternate
// the shape and the ordinary call, and the figures are medians. Fails
// nothing.
//
// Arguments, all optional: the rounds, a part of the names of the rows to
// run, the time limit in seconds.
#include <gio/gio.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cost.h"
#include "forked_run.h"
#include "load_average.h"
#include "paired_runs.h"
#include "shell/gtk/ordered_calls.h"

namespace {

using namespace tolvarin;

constexpr rlim_t kMemoryLimit = rlim_t{6} << 30;
constexpr double kMiB = 1024.0 * 1024.0;

struct Run {
    double wall = 0;        // seconds
    double cpu = 0;         // seconds
    double longest = 0;     // milliseconds
    double grew = 0;        // megabytes
    bool accepted = false;
};

// The call in this process: a fresh main loop and OrderedCalls, the body
// handed over as a page's request hands it.
Run one_call(const std::string& command, const std::string& body) {
    shell::MainLoop loop;
    auto calls = shell::OrderedCalls::create(loop, nullptr, nullptr);
    GBytes* bytes = g_bytes_new_static(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);

    // A tick every 5 ms: a turn of the loop that holds it up shows as a
    // longer gap.
    struct Ticks {
        std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
        double longest = 0;
    } ticks;
    const guint timer = g_timeout_add(
        5,
        [](gpointer data) -> gboolean {
            auto* t = static_cast<Ticks*>(data);
            const auto now = std::chrono::steady_clock::now();
            t->longest = std::max(t->longest, std::chrono::duration<double, std::milli>(now - t->last).count() - 5);
            t->last = now;
            return G_SOURCE_CONTINUE;
        },
        &ticks);

    const double resident_before = bench::resident_megabytes();
    bench::CostMeter meter;
    std::optional<bool> accepted;
    calls->add(shell::CallHead{command, "main", "tolvarin://localhost"}, stream,
               [&](shell::CallArguments arguments) { accepted = arguments.has_value(); });
    while (!accepted) g_main_context_iteration(nullptr, TRUE);
    const bench::Cost cost = meter.elapsed();
    g_source_remove(timer);

    Run run;
    run.wall = cost.wall;
    run.cpu = cost.cpu;
    run.longest = ticks.longest;
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    run.grew = static_cast<double>(self.ru_maxrss) / 1024.0 - resident_before;
    run.accepted = *accepted;
    return run;
}

struct Side {
    std::vector<Run> runs;
    bool stopped = false;

    void run(const std::string& command, const std::string& body, double limit) {
        if (stopped) return;
        if (const std::optional<Run> r = bench::run_forked([&] { return one_call(command, body); }, limit, kMemoryLimit)) {
            runs.push_back(*r);
        } else {
            stopped = true;
        }
    }
    double median_of(double Run::*field) const {
        std::vector<double> values;
        for (const Run& r : runs) values.push_back(r.*field);
        return bench::median(values);
    }
    std::string line(double limit) const {
        if (stopped || runs.empty()) return "past " + std::to_string(static_cast<int>(limit)) + " s or out of memory";
        char out[160];
        std::snprintf(out, sizeof out, "%8.3f s wall %8.3f s cpu %7.1f ms turn %7.0f MB %s", median_of(&Run::wall),
                      median_of(&Run::cpu), median_of(&Run::longest), median_of(&Run::grew),
                      runs.back().accepted ? "accepted" : "refused ");
        return out;
    }
};

// Prose as a page sends a transcript: words, a newline escaped per line.
std::string prose(std::size_t size) {
    static const std::string line = "We went over the plan for the quarter and who takes which part of it.\\n";
    std::string out;
    out.reserve(size + line.size());
    while (out.size() < size) out += line;
    out.resize(size);
    // Never end inside an escape.
    if (!out.empty() && out.back() == '\\') out.back() = '.';
    return out;
}

// `head`, then `unit` as often as fits before `tail`, then blanks, to
// exactly `size` bytes.
std::string repeated(const std::string& head, const std::string& unit, const std::string& tail, std::size_t size) {
    std::string out = head;
    out.reserve(size);
    while (out.size() + unit.size() + tail.size() <= size) out += unit;
    out += tail;
    out.resize(size, ' ');
    return out;
}

// The command's real call with prose in its members, to exactly `size`
// bytes: the page and its text half and half for the clipboard's page, the
// document or the copy's text alone for the others.
std::string ordinary_call(const std::string& command, std::size_t size) {
    if (command == "plugin:clipboard-manager|write_html") {
        const std::string head = R"({"html":"<p>)";
        const std::string middle = R"(</p>","altText":")";
        const std::size_t text = size - head.size() - middle.size() - 2;
        return head + prose(text / 2) + middle + prose(text - text / 2) + "\"}";
    }
    const std::string head = std::string("{\"") + (command == "formatted_html" ? "markdown" : "text") + "\":\"";
    return head + prose(size - head.size() - 2) + "\"}";
}

struct Shape {
    const char* name;
    std::function<std::string(const std::string& member, std::size_t size)> make;
};

std::string member_of(const std::string& command) {
    if (command == "formatted_html") return "markdown";
    if (command == "plugin:clipboard-manager|write_html") return "html";
    return "text";
}

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = {
        {"many keys",
         [](const std::string&, std::size_t size) {
             std::string out = "{";
             out.reserve(size);
             char key[32];
             for (std::size_t i = 0;; ++i) {
                 const int n = std::snprintf(key, sizeof key, "\"k%010zu\":0,", i);
                 if (out.size() + static_cast<std::size_t>(n) + 1 > size) break;
                 out.append(key, static_cast<std::size_t>(n));
             }
             if (out.back() == ',') out.pop_back();
             out += '}';
             out.resize(size, ' ');
             return out;
         }},
        {"many empty objects",
         [](const std::string& member, std::size_t size) {
             return repeated("{\"" + member + "\":[{}", ",{}", "]}", size);
         }},
        {"long array",
         [](const std::string& member, std::size_t size) {
             return repeated("{\"" + member + "\":[0", ",0", "]}", size);
         }},
        {"run of [ (nested arrays)",
         [](const std::string& member, std::size_t size) { return repeated("{\"" + member + "\":", "[", "", size); }},
        {"document of ![ runs",
         [](const std::string& member, std::size_t size) {
             return repeated("{\"" + member + "\":\"", "![", "\"}", size);
         }},
    };
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string only = argc > 2 ? argv[2] : "";
    const double limit = argc > 3 ? std::atof(argv[3]) : 120;

    std::printf("Page calls at each document command's cap: median of %d alternating rounds, load %.1f\n", rounds,
                bench::load_average());
    for (const std::string command : {"formatted_html", "plugin:clipboard-manager|write_text",
                                      "plugin:clipboard-manager|write_html"}) {
        const std::size_t cap = shell::argument_cap(command);
        std::printf("\n%s: cap %zu bytes (%.1f MiB)\n", command.c_str(), cap, static_cast<double>(cap) / kMiB);
        std::fflush(stdout);
        const std::string ordinary = ordinary_call(command, cap);
        for (const Shape& shape : shapes()) {
            const std::string row = command + " " + shape.name;
            if (!only.empty() && row.find(only) == std::string::npos) continue;
            const std::string body = shape.make(member_of(command), cap);
            Side ours;
            Side plain;
            for (int round = 0; round < rounds; ++round) {
                if (round % 2 == 0) {
                    ours.run(command, body, limit);
                    plain.run(command, ordinary, limit);
                } else {
                    plain.run(command, ordinary, limit);
                    ours.run(command, body, limit);
                }
            }
            std::printf("  %-26s %s | ordinary %s", shape.name, ours.line(limit).c_str(), plain.line(limit).c_str());
            if (!ours.stopped && !plain.stopped && !ours.runs.empty() && plain.median_of(&Run::cpu) > 0)
                std::printf(" | cpu x%.2f", ours.median_of(&Run::cpu) / plain.median_of(&Run::cpu));
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return 0;
}

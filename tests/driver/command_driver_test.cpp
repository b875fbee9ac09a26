#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "support/temp_dir.h"

namespace tolvarin::test {
namespace {

// Runs the driver over the requests; its output lines, parsed.
std::vector<json::Json> drive(const TempDir& dir, const std::vector<std::string>& requests) {
    const auto in = dir / "requests.jsonl";
    const auto out = dir / "answers.jsonl";
    {
        std::ofstream f(in);
        for (const auto& r : requests) f << r << '\n';
    }
    const std::string command = std::string(TOLVARIN_COMMAND_DRIVER) + " --root '" + (dir / "Library").string() +
                                "' --config '" + (dir / "config").string() + "' < '" + in.string() + "' > '" +
                                out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::vector<json::Json> lines;
    std::ifstream f(out);
    for (std::string line; std::getline(f, line);) lines.push_back(json::parse(line).value_or(json::Json(line)));
    return lines;
}

std::vector<json::Json> answers(const std::vector<json::Json>& lines) {
    std::vector<json::Json> out;
    for (const auto& l : lines) {
        if (l.contains("answer")) out.push_back(l);
    }
    return out;
}

TEST(CommandDriver, CreateStartStopListAndRead) {
    TempDir dir;
    std::filesystem::create_directories(dir / "Library");
    auto lines = drive(dir, {
                                R"({"cmd":"create_project","args":{"name":"Alpha"}})",
                                R"({"cmd":"start_recording"})",
                                R"({"cmd":"recording_status","args":{}})",
                                R"({"cmd":"stop_recording"})",
                                R"({"cmd":"stop_recording"})",
                                R"({"cmd":"list_recordings","args":{"project":"Inbox"}})",
                                R"({"cmd":"get_setting"})",
                            });
    auto a = answers(lines);
    ASSERT_EQ(a.size(), 7u) << json::Json(lines).dump();
    EXPECT_EQ(a[0]["value"], json::Json::parse(R"(["Alpha"])")) << a[0].dump();
    ASSERT_TRUE(a[1]["ok"]) << a[1].dump();
    EXPECT_EQ(a[1]["value"]["recording"], true);
    EXPECT_EQ(a[1]["value"]["project"], "Inbox");
    EXPECT_EQ(a[2]["value"]["recording"], true);
    ASSERT_TRUE(a[3]["ok"]) << a[3].dump();
    const std::string audio = a[3]["value"]["path"];
    EXPECT_TRUE(audio.ends_with("/audio.m4a")) << audio;
    EXPECT_EQ(a[4]["error"]["code"], "not_recording");
    ASSERT_TRUE(a[5]["ok"]) << a[5].dump();
    ASSERT_EQ(a[5]["value"].size(), 1u);
    const std::string folder = a[5]["value"][0]["folder"];
    EXPECT_EQ(std::filesystem::path(audio).parent_path().filename(), folder);
    EXPECT_EQ(a[6]["error"], "Command get_setting not found");

    bool saw_status = false;
    for (const auto& l : lines) saw_status |= l.value("event", "") == "recording-status";
    EXPECT_TRUE(saw_status);

    // The document, once the job (which the driver never runs) would have
    // written it.
    {
        std::ofstream t(dir / "Library" / "Inbox" / folder / "transcript.md");
        t << "# Transcript\n\nHello there.\n";
    }
    auto read = answers(drive(dir, {
                                       R"({"cmd":"read_recording_file","args":{"project":"Inbox","folder":")" +
                                           folder + R"(","doc":"transcript"}})",
                                       R"({"cmd":"read_recording_file","args":{"project":"Inbox","folder":")" +
                                           folder + R"(","doc":"output"}})",
                                       R"({"cmd":"create_project","args":{}})",
                                   }));
    ASSERT_EQ(read.size(), 3u);
    ASSERT_TRUE(read[0]["ok"]) << read[0].dump();
    EXPECT_NE(read[0]["value"].dump().find("Hello there."), std::string::npos) << read[0].dump();
    EXPECT_EQ(read[1]["error"]["code"], "document_not_found") << read[1].dump();
    EXPECT_EQ(read[2]["error"], "command create_project missing required key name");
}

}  // namespace
}  // namespace tolvarin::test

// The local writer against the real llama-server built beside tolvarin, on
// tiny generated models: one that answers and ends its turn, one that repeats
// itself until the token limit cuts it off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "pipeline/http/curl_http_client.h"
#include "pipeline/local/local_transformer.h"
#include "pipeline/local/process_launcher.h"
#include "pipeline/net/net_test_helpers.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tolvarin::pipeline {
namespace {

namespace fs = std::filesystem;

// The children of this process that have not been reaped yet.
std::vector<std::string> children() {
    std::vector<std::string> out;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "children");
        for (std::string pid; in >> pid;) out.push_back(pid);
    }
    return out;
}

class LocalWriterRealServer : public testing::Test {
protected:
    Result<std::string> write_with(const fs::path& model) {
        fs::create_directories(writer_dir());
        const fs::path placed = writer_dir() / "model.gguf";
        fs::copy_file(model, placed);
        LocalTransformer writer(LocalConfig::defaults(TOLVARIN_LLAMA_SERVER, placed),
                                std::make_shared<http::BlockingHttpClient>(test::direct_network()),
                                std::make_shared<local::ProcessLauncher>());
        return writer.transform("Summarise.", "Alice: hello, shall we ship on Friday?\nBob: yes.");
    }

    fs::path writer_dir() const { return dir_ / "models" / "writer"; }

    // Only the model is left: the key file went once the server was ready.
    std::vector<std::string> writer_files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(writer_dir())) names.push_back(e.path().filename().string());
        return names;
    }

    // llama.cpp starts one thread per processor by default; on a shared,
    // busy machine those threads spend most of their time waiting for each
    // other, and a tiny model needs no more than one.
    test::ScopedEnv threads_{"LLAMA_ARG_THREADS", "1"};
    test::TempDir dir_;
};

TEST_F(LocalWriterRealServer, WritesTheAnswerAndStopsTheServer) {
    auto document = write_with(TOLVARIN_TINY_LLAMA_STOPS);

    ASSERT_TRUE(document.has_value()) << document.error().display();
    EXPECT_EQ(*document, "# Summary");
    EXPECT_EQ(writer_files(), std::vector<std::string>{"model.gguf"});
    EXPECT_TRUE(children().empty());
}

TEST_F(LocalWriterRealServer, AnswerCutTwiceEndsWithTheNote) {
    auto document = write_with(TOLVARIN_TINY_LLAMA_LOOPS);

    ASSERT_TRUE(document.has_value()) << document.error().display();
    EXPECT_TRUE(document->ends_with(local::kLoopNote)) << *document;
    // Both answers begin the same way; the second, asked with anti-repetition
    // sampling, soon wanders off, but never ends its turn.
    EXPECT_TRUE(document->starts_with(" la di da la")) << *document;
    EXPECT_EQ(writer_files(), std::vector<std::string>{"model.gguf"});
    EXPECT_TRUE(children().empty());
}

}  // namespace
}  // namespace tolvarin::pipeline

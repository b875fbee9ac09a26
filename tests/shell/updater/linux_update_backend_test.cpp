/*
 * Runs the updater from check to install against a loopback HTTPS server, with real minisign
 * signatures and a real file as the installed program; only the restart is faked. A test sets the
 * manifest and package routes with offer(), then calls check(), download() and install_now() in
 * that order, as each step uses what the one before it left. make() builds a new back-end and
 * updater over the same server and folder, which returns the state to its start. Refusals are
 * checked by message, by state and by the program file staying untouched.
 */
#include "shell/updater/linux_update_backend.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json/wire_write.h"
#include "core/notices/sbom_url.h"
#include "ipc/updater/auto_update.h"
#include "ipc/updater/updates.h"
#include "library/share/base64.h"
#include "pipeline/models/http_download_source.h"
#include "shell/config/app_identity.h"
#include "shell/updater/elf_images.h"
#include "shell/updater/minisign_signer.h"
#include "shell/config/updater_config.h"
#include "shell/updater/product_updates.h"
#include "support/https_test_server.h"
#include "support/loopback_listener.h"
#include "support/scripted_routes.h"
#include "support/temp_dir.h"

namespace tolvarin::test {
namespace {

namespace fs = std::filesystem;
using ipc::UpdateState;
using ipc::UpdateStatus;

// The name in the endpoint and in the default package URL. The connect_to option taken from the
// test server leads it to loopback, so no name lookup is involved.
constexpr const char* kHost = "updates.example";
// The version the offers are measured against; it is also the last part of the manifest's path.
constexpr const char* kRunning = "1.3.0";
// A small ELF image for this machine with an interpreter entry, which is what the updater accepts
// as a program. It is 199 bytes long: a 64-byte header, two 56-byte entries and 23 bytes of text.
const std::string kPackage = elf_image();

// The trusted comment a release writes: the package's own file name.
std::string release_comment(const std::string& version, const std::string& arch = std::string(notices::kBuildArch)) {
    // For version 1.4.0 and arch x86_64 this gives the timestamp, a tab, and
    // file:tolvarin-1.4.0-linux-x86_64. The updater compares the name after "file:" with the one
    // it expects for the offer.
    return "timestamp:1718000000\tfile:tolvarin-" + version + "-linux-" + arch;
}

// What the endpoint template in make() becomes once target, arch and current version are filled
// in. The two must be changed together, or the check asks for a path without a route and gets a
// 404.
std::string manifest_path() { return std::string("/api/update/linux/") + std::string(notices::kBuildArch) + "/" + kRunning; }

// The text is joined without escaping, so version and url must hold no quotes or backslashes. The
// signature has several lines, which a JSON string cannot hold as they are; base64 makes it one.
std::string manifest(const std::string& version, const std::string& url, const std::string& signature) {
    return R"({"version":")" + version + R"(","notes":"Faster.","url":")" + url + R"(","signature":")" +
           share::base64(signature) + R"("})";
}

// The update host on loopback HTTPS, the installed program in a temporary
// folder, and the updater over the real back-end, its proxy routing and a
// key pair made by minisign.
struct LinuxUpdater : ::testing::Test {
    MinisignSigner signer;
    // Declared before the server, whose handler reads it: the server is then destroyed first and
    // cannot ask routes that are gone.
    ScriptedRoutes routes;
    HttpsTestServer server{{kHost}, [this](const CapturedRequest& r) {
                               return routes.next(r.target, r).value_or(TestResponse::text(404, "not here"));
                           }};
    TempDir dir;
    fs::path program = dir / "bin" / "tolvarin";
    // One entry for each restart asked for; empty means that the updater never got that far.
    std::vector<std::string> execs;
    // Guards `events`, since a status can be emitted from the thread of an automatic pass while
    // the test reads.
    std::mutex mutex;
    std::vector<UpdateStatus> events;
    std::shared_ptr<updater::LinuxUpdateBackend> backend;
    std::shared_ptr<updater::Updates> updates;

    LinuxUpdater() {
        fs::create_directories(program.parent_path());
        write_file(program, "old program");
        // The mode is set by hand so that the install test can tell that the new file is
        // executable in the same way.
        fs::permissions(program, fs::perms(0755));
        make(signer.public_key_file());
    }

    // Replaces the back-end and the updater, and with them any offer, download or error they held.
    // Tests with a table call it for each row. Routes and the program file are left as they are.
    void make(const std::string& key_file,
              std::shared_ptr<proxy::Network> network = std::make_shared<proxy::Network>()) {
        whisper_model::DownloadOptions options;
        options.ca_file = server.ca_file().string();
        options.connect_to = server.connect_to();
        // The key goes in as base64 of the whole key file, comment line included. The same network
        // object serves the download source and the back-end, so both follow the same proxy
        // routes.
        backend = std::make_shared<updater::LinuxUpdateBackend>(
            updater::LinuxUpdaterConfig{
                .endpoint = std::string("https://") + kHost + "/api/update/{{target}}/{{arch}}/{{current_version}}",
                .running_version = kRunning,
                .public_key = share::base64(key_file),
                .program = program,
                .restart_args = {program.string(), "--updated"},
            },
            std::make_shared<whisper_model::HttpDownloadSource>(network, options), network,
            [this](const fs::path& p, const std::vector<std::string>& args) {
                // Stands in for the exec that restarts the program. The first argument is the
                // program itself, so the second, "--updated", is the one recorded. Returning at
                // all means failure, and the returned text becomes the reason.
                execs.push_back(p.string() + " " + args.at(1));
                return std::string("recorded");
            });
        updates = std::make_shared<updater::Updates>(backend, updater::UpdatesConfig{
                                                                  .current = kRunning,
                                                                  .emit = [this](const UpdateStatus& s) {
                                                                      std::lock_guard lock(mutex);
                                                                      events.push_back(s);
                                                                  },
                                                              });
    }

    // A package signed as the release of `version` for this build.
    std::string release(const std::string& package, const std::string& version = "1.4.0") const {
        // The name inside the signature follows `version`, not the manifest, so a test can sign a
        // package as one release and offer it as another.
        return signer.sign(package, MinisignSigner::Form::Prehashed, release_comment(version));
    }

    // Sets both routes, so a test that wants another answer for the package has to replace "/pkg"
    // after this call.
    void offer(const std::string& version, const std::string& package, const std::string& signature,
               const std::string& url = std::string("https://") + kHost + "/pkg") {
        routes.set_default(manifest_path(), answers::json(200, manifest(version, url, signature)));
        routes.set_default("/pkg", TestResponse::text(200, package));
    }
};

TEST_F(LinuxUpdater, AGoodPackageBecomesReadyAndReplacesTheProgram) {
    offer("1.4.0", kPackage, release(kPackage));
    const UpdateStatus found = updates->check().value();
    EXPECT_EQ(found.state, UpdateState::Available);
    EXPECT_EQ(found.version, "1.4.0");

    const UpdateStatus ready = updates->download().value();
    EXPECT_EQ(ready.state, UpdateState::Ready);
    // Received and total agree because this answer states its length; a transfer without one is
    // covered further down.
    EXPECT_EQ(ready.received, kPackage.size());
    EXPECT_EQ(ready.total, kPackage.size());
    EXPECT_EQ(read_file(program), "old program");  // nothing is written before the install

    // The fake exec comes back, as a failed restart would.
    Result<void> installed = updates->install_now(false);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().message(), "Could not update Tolvarin: recorded");
    // The failed restart does not undo the replacement: the new program is in place and runs at
    // the next start.
    EXPECT_EQ(read_file(program), kPackage);
    EXPECT_EQ(fs::status(program).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(execs, std::vector<std::string>{program.string() + " --updated"});
    // Only the program is left in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(program.parent_path()), fs::directory_iterator()), 1);
}

// The release script names the package in the signature as the updater
// expects it, so what it makes installs.
TEST_F(LinuxUpdater, APackageMadeByTheReleaseScriptInstalls) {
    // Built in a folder of its own, away from the installed program, whose folder is expected to
    // hold a single file.
    const fs::path built = dir / "build" / "tolvarin";
    fs::create_directories(built.parent_path());
    write_file(built, kPackage);
    const std::string script = std::string(TOLVARIN_FIXTURES) + "/../../scripts/sign_update.sh";
    // Input comes from /dev/null, so a script that asked for something would get end of file
    // instead of waiting for ever.
    const std::string command = "bash '" + script + "' '" + built.string() + "' 1.4.0 '" +
                                signer.secret_key_file().string() + "' https://" + kHost + "/releases '" +
                                (dir / "dist").string() + "' </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string name = "tolvarin-1.4.0-linux-" + std::string(notices::kBuildArch);
    const std::string manifest_text = read_file(dir / "dist" / (name + ".json"));
    // The script must join the base address and the package name with one slash, because the route
    // below is served under exactly that path.
    EXPECT_NE(manifest_text.find("\"url\":\"https://" + std::string(kHost) + "/releases/" + name + "\""),
              std::string::npos)
        << manifest_text;
    // The script's manifest and package are served just as written, so its naming, signature and
    // encoding are all put to the test.
    routes.set_default(manifest_path(), answers::json(200, manifest_text));
    routes.set_default("/releases/" + name, TestResponse::text(200, read_file(dir / "dist" / name)));

    ASSERT_EQ(updates->check().value().state, UpdateState::Available);
    ASSERT_EQ(updates->download().value().state, UpdateState::Ready);
    // Fails only because the fake restart returns; the file's content in the next line shows that
    // the install was done.
    ASSERT_FALSE(updates->install_now(false).has_value());
    EXPECT_EQ(read_file(program), kPackage);
}

TEST_F(LinuxUpdater, ARejectedPackageFailsAndKeepsTheInstalledProgram) {
    // Makes a key pair of its own, so its signatures are well formed but come from a key the
    // updater does not hold.
    const MinisignSigner stranger;
    std::string flipped = kPackage;
    // Byte 12 lies in the unused padding of the ELF identification, so the file still reads as a
    // program of the same size and only the signature can tell the difference.
    flipped[12] ^= 0x20;
    // The text searched for is 18 characters with its line break, so the x lands on the first
    // character of the comment. The line break keeps the search from stopping inside "untrusted
    // comment: ".
    std::string tampered = release(kPackage);
    // The untrusted comment may change freely; the trusted one may not.
    tampered.insert(tampered.find("\ntrusted comment: ") + 18, "x");
    const std::string other_arch = elf_image({.machine = kOtherMachine});
    const std::string expected = "tolvarin-1.4.0-linux-" + std::string(notices::kBuildArch);

    struct Case {
        const char* name;
        std::string served;
        std::string signature;
        std::string error;
    };
    // The rows also fix the order of the checks. A package for another processor under its own
    // name is refused for the name, so the name is compared before the program header. The last
    // two rows carry a good signature and the right name, and are refused for what the file is.
    const Case cases[] = {
        {"flipped byte", flipped, release(kPackage), "the package's signature does not match"},
        {"another key", kPackage, stranger.sign(kPackage, MinisignSigner::Form::Prehashed, release_comment("1.4.0")),
         "the package is signed with another key"},
        {"tampered trusted comment", kPackage, tampered, "the signature's trusted comment does not match"},
        // Every file ever signed with the key has a good signature; the name
        // in the trusted comment says which release it is.
        {"older release offered as newer", kPackage, release(kPackage, "1.2.0"),
         "the package is signed as tolvarin-1.2.0-linux-" + std::string(notices::kBuildArch) + ", not as " + expected},
        {"release for another processor", other_arch,
         signer.sign(other_arch, MinisignSigner::Form::Prehashed, release_comment("1.4.0", kOtherArch)),
         "the package is signed as tolvarin-1.4.0-linux-" + std::string(kOtherArch) + ", not as " + expected},
        {"signature naming no file", kPackage, signer.sign(kPackage, MinisignSigner::Form::Prehashed, "timestamp:1"),
         "the package's signature names no file; expected " + expected},
        {"this release's name on another processor's program", other_arch, release(other_arch),
         "the update package is built for another processor than " + std::string(notices::kBuildArch)},
        {"this release's name on a file that is no program", "#!/bin/sh\necho 'Tolvarin 1.4.0'\n",
         release("#!/bin/sh\necho 'Tolvarin 1.4.0'\n"), "the update package is not a Linux program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(signer.public_key_file());
        offer("1.4.0", c.served, c.signature);
        // The check succeeds in every row: it reads only the manifest, and the package is judged
        // once it has been downloaded.
        ASSERT_EQ(updates->check().value().state, UpdateState::Available);

        Result<UpdateStatus> answer = updates->download();
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().message(), "Could not update Tolvarin: " + c.error);
        EXPECT_EQ(updates->status().state, UpdateState::Failed);
        // A refused package is not kept, so a later install finds nothing to put in place.
        EXPECT_EQ(updates->install_now(false).error().message(),
                  "Could not update Tolvarin: No update has been downloaded");
        EXPECT_EQ(read_file(program), "old program");
    }
    // The program file is checked again where it is replaced.
    const auto direct = backend->install(updater::UpdateOffer{"1.4.0", "https://x/p", ""}, "#!/bin/sh\n");
    // Calling the back-end directly passes over the download and its checks, so the refusal here
    // can only come from install() itself.
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(direct.error(), "the update package is not a Linux program");
    EXPECT_EQ(read_file(program), "old program");
}

TEST_F(LinuxUpdater, OnlyANewerVersionIsOffered) {
    struct Case {
        const char* name;
        TestResponse answer;
        UpdateState state;
    };
    const Case cases[] = {
        {"no content", TestResponse::text(204, ""), UpdateState::UpToDate},
        {"same version", answers::json(200, manifest(kRunning, "https://x/p", "s")), UpdateState::UpToDate},
        {"older version", answers::json(200, manifest("1.2.9", "https://x/p", "s")), UpdateState::UpToDate},
        {"pre-release of the running one", answers::json(200, manifest("1.3.0-rc.1", "https://x/p", "s")),
         UpdateState::UpToDate},
        {"newer version", answers::json(200, manifest("v1.3.1", "https://x/p", "s")), UpdateState::Available},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(signer.public_key_file());
        routes.set_default(manifest_path(), c.answer);
        EXPECT_EQ(updates->check().value().state, c.state);
    }
    // Reads what the last row left, so the newer version has to stay last in the table. The "v" of
    // "v1.3.1" is dropped.
    EXPECT_EQ(updates->status().version, "1.3.1");
}

TEST_F(LinuxUpdater, ABadManifestOrAnswerFailsTheCheckWithItsReason) {
    struct Case {
        const char* name;
        TestResponse answer;
        std::string error;
    };
    // The last row is a complete manifest with a newer version, refused only for its http address.
    // That is decided at the check, before anyone is offered the update.
    const Case cases[] = {
        {"server error", TestResponse::text(500, "oops"), "the update host answered HTTP 500"},
        {"not JSON", TestResponse::text(200, "<html>"), "the update manifest is not valid JSON"},
        {"no signature", answers::json(200, R"({"version":"2.0.0","url":"https://x/p"})"),
         "the update manifest lacks the version, url or signature"},
        {"plain http package", answers::json(200, manifest("2.0.0", "http://x/p", "s")),
         "the update package is not offered over https"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(signer.public_key_file());
        routes.set_default(manifest_path(), c.answer);
        Result<UpdateStatus> answer = updates->check();
        ASSERT_FALSE(answer.has_value());
        // The code is the same for all reasons; only the message tells them apart.
        EXPECT_EQ(answer.error().code(), "update_failed");
        EXPECT_EQ(answer.error().message(), "Could not update Tolvarin: " + c.error);
        // The status keeps the same text as the answer, so a window that reads the status later
        // shows the same reason.
        EXPECT_EQ(updates->status().error, answer.error().message());
    }
}

TEST_F(LinuxUpdater, ATransferWithoutLengthReportsNoTotal) {
    offer("1.4.0", kPackage, release(kPackage));
    TestResponse unsized = TestResponse::text(200, kPackage);
    // The end of the body is marked by closing the connection, so the client learns the size only
    // when everything has come.
    unsized.framing = TestResponse::Framing::Close;
    routes.set_default("/pkg", unsized);
    ASSERT_TRUE(updates->check().has_value());
    const UpdateStatus ready = updates->download().value();
    EXPECT_EQ(ready.received, kPackage.size());
    // An unknown size stays empty rather than becoming 0 or the count received so far.
    EXPECT_EQ(ready.total, std::nullopt);
}

TEST_F(LinuxUpdater, AnUnwritableInstallPlaceFailsWithNothingLeftBehind) {
    offer("1.4.0", kPackage, release(kPackage));
    ASSERT_TRUE(updates->check().has_value());
    // The package is fetched before the folder is disturbed, so the failure below belongs to the
    // install step alone.
    ASSERT_TRUE(updates->download().has_value());

    // A folder where the program was: the rename cannot put a file there.
    fs::remove(program);
    // The inner folder keeps the place from being empty and lets the test see that its content
    // survived.
    fs::create_directories(program / "keep");
    Result<void> answer = updates->install_now(false);
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().message().starts_with("Could not update Tolvarin: the program at " + program.string() +
                                                     " cannot be replaced"))
        << answer.error().message();
    // No restart is asked for when the replacement failed; it would start whatever stood there
    // before.
    EXPECT_TRUE(execs.empty());
    EXPECT_TRUE(fs::is_directory(program / "keep"));
    // A single entry means that the file written beside the program was removed again after the
    // failed rename.
    EXPECT_EQ(std::distance(fs::directory_iterator(program.parent_path()), fs::directory_iterator()), 1);
    // The download is still held, so the install can be tried again without another transfer.
    EXPECT_EQ(updates->status().state, UpdateState::Ready);

    // A folder that does not exist: nothing can be written beside it.
    make(signer.public_key_file());
    program = dir / "gone" / "tolvarin";
    // make() copies `program` into the configuration, so the new path counts only from this call
    // on.
    make(signer.public_key_file());
    ASSERT_TRUE(updates->check().has_value());
    ASSERT_TRUE(updates->download().has_value());
    EXPECT_FALSE(updates->install_now(false).has_value());
    // The install does not create a missing folder to make room for itself.
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

TEST_F(LinuxUpdater, ABuildWithoutAUsableKeyNeverDownloads) {
    // Two lines like a key file, but the second holds no key.
    make("untrusted comment: nothing\nnot a key\n");
    offer("1.4.0", kPackage, release(kPackage));
    // The check does not need the key, so an update is still found; the key is read when the
    // download is asked for.
    ASSERT_TRUE(updates->check().has_value());
    Result<UpdateStatus> answer = updates->download();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message(), "Could not update Tolvarin: the public key is not a minisign Ed25519 key");
    // The key is refused before the transfer begins, so the package was not even requested.
    for (const CapturedRequest& r : server.requests()) EXPECT_NE(r.target, "/pkg");
}

TEST_F(LinuxUpdater, AProxyRouteThatIsNoUrlFailsTheCheckBeforeAnyRequest) {
    proxy::SystemProxy system;
    system.origin = proxy::ProxyOrigin::Environment;
    proxy::ProxyServer gate;
    // The space makes this host unusable in a URL, while port and route are otherwise complete.
    gate.host = "gate way";
    gate.port = 3128;
    system.routes.https = gate;
    make(signer.public_key_file(), std::make_shared<proxy::Network>([system] { return system; }));
    // The offer is a good one, so a check that ignored the proxy and went direct would succeed and
    // be noticed.
    offer("1.4.0", kPackage, release(kPackage));
    Result<UpdateStatus> answer = updates->check();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message(), "Could not update Tolvarin: the proxy gate way:3128 is not valid");
    EXPECT_EQ(updates->status().state, UpdateState::Failed);
    // An unusable proxy must not lead to a direct connection: the update host has seen nothing.
    EXPECT_TRUE(server.requests().empty());
}

// The program's end while the daily pass waits on a proxy or an update
// host that accepted and never answers: the request is cut short, so the
// pass's thread is joined at once instead of when the request times out
// (well past the end's bound); no failure shows, no notice comes, nothing
// fetched is kept and nothing installs.
TEST_F(LinuxUpdater, TheEndCutsAPassWaitingOnASilentPeerShortAtOnce) {
    using namespace std::chrono_literals;
    // Accepts and then holds the connection without a word. It waits on the stop flag and not in a
    // plain sleep, so the listener can end well before the hour is over.
    LoopbackListener silent_proxy([](int, const StopFlag& stop) { (void)stop.wait_for(1h); });
    proxy::SystemProxy through_silent;
    through_silent.origin = proxy::ProxyOrigin::Environment;
    proxy::ProxyServer gate;
    gate.host = "127.0.0.1";
    gate.port = silent_proxy.port();
    through_silent.routes.https = gate;

    // Without the cut each would come back only after these 20 s (the
    // proxy's after the connect time-out of 30 s).
    TestResponse unanswered = TestResponse::text(200, kPackage);
    unanswered.head_delay = 20s;
    TestResponse cut_off_mid_body = TestResponse::text(200, kPackage);
    // A third of 199 bytes is 66, so the first piece arrives at once and the transfer then stands
    // still for 20 s with bytes already counted.
    cut_off_mid_body.piece_bytes = kPackage.size() / 3;
    cut_off_mid_body.piece_pause = 20s;

    struct Case {
        const char* name;
        bool through_proxy;
        // Without a value the normal package route from offer() stays; the proxy row never gets as
        // far as the package.
        std::optional<TestResponse> package;
        // Holds once the pass waits where the case means it to.
        std::function<bool(const UpdateStatus&)> waiting;
        // The state the cut must return to: Idle when no check had finished, Available when the
        // offer was already known and only its download was cut.
        UpdateState after;
    };
    const Case cases[] = {
        {"a proxy that never answers the check", true, std::nullopt,
         [&](const UpdateStatus& s) { return s.state == UpdateState::Checking && silent_proxy.connections() > 0; },
         UpdateState::Idle},
        {"a package host that never answers", false, unanswered,
         [&](const UpdateStatus& s) {
             // The state alone is not enough, as it can change before the request is out. The row
             // waits until the server has seen the request for the package.
             if (s.state != UpdateState::Downloading) return false;
             for (const CapturedRequest& r : server.requests())
                 if (r.target == "/pkg") return true;
             return false;
         },
         UpdateState::Available},
        {"a package that stops coming mid-body", false, cut_off_mid_body,
         [](const UpdateStatus& s) { return s.state == UpdateState::Downloading && s.received > 0; },
         UpdateState::Available},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.through_proxy)
            make(signer.public_key_file(), std::make_shared<proxy::Network>([=] { return through_silent; }));
        else
            make(signer.public_key_file());
        // The pass of the row before has been joined by now, so nothing else writes here and the
        // lock is not needed.
        events.clear();
        offer("1.4.0", kPackage, release(kPackage));
        // After offer(), which has just set the normal package on the same route.
        if (c.package) routes.set_default("/pkg", *c.package);
        std::vector<std::string> notices;
        // The first wait of 0 ms starts a pass at once, and the interval of 1 h keeps a second one
        // out of the test.
        auto pass = updater::AutoUpdater::start(
            updates, {.first_wait = 0ms,
                      .interval = 1h,
                      .enabled = [] { return true; },
                      .notify = [&](const std::string& title, const std::string&) {
                          std::lock_guard lock(mutex);
                          notices.push_back(title);
                      }});
        ASSERT_TRUE(pass.has_value());
        const auto waited_from = std::chrono::steady_clock::now();
        while (!c.waiting(updates->status())) {
            // Ends the test with the state it got stuck in, should the pass not reach the expected
            // point within 60 s.
            ASSERT_LT(std::chrono::steady_clock::now() - waited_from, 60s)
                << "the pass never waited there; it is " << json::to_wire(updates->status()).value_or("");
            std::this_thread::sleep_for(10ms);
        }

        // As the program's end does: the cut, then the pass goes.
        const auto began = std::chrono::steady_clock::now();
        // The order matters: cancel() cuts the request, and letting the pass go then joins its
        // thread. The other way round, the join would wait for the request to run out.
        updates->cancel();
        pass->reset();
        // 3 s is far below the 20 s pause and the 30 s connect time-out, so a pass that merely
        // waited them out cannot meet it.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);

        const UpdateStatus after = updates->status();
        EXPECT_EQ(after.state, c.after);
        EXPECT_EQ(after.error, std::nullopt);
        // Back to zero also in the row where part of the body had arrived: the piece is thrown
        // away, not kept for later.
        EXPECT_EQ(after.received, 0u);
        {
            std::lock_guard lock(mutex);
            for (const UpdateStatus& s : events) EXPECT_NE(s.state, UpdateState::Failed) << s.error.value_or("");
            EXPECT_TRUE(notices.empty());
        }
        // The install at the program's end finds nothing downloaded, so the file and its folder
        // stay as they were.
        updates->install_on_exit(false);
        EXPECT_EQ(read_file(program), "old program");
        EXPECT_EQ(std::distance(fs::directory_iterator(program.parent_path()), fs::directory_iterator()), 1);
    }
}

TEST(ProductUpdates, StartsIdleOnTheRunningVersionAndFailsItsCheckWithoutARealHost) {
    // The build's host is the reserved placeholder unless a release sets a
    // real one, so a check can only fail, and says so. The proxy password
    // is put in force for the update host before the check sends.
    std::vector<UpdateStatus> seen;
    // Collects the endpoint each time the updater announces that it is about to send.
    std::vector<std::string> before;
    auto updates = updater::product_updates(
        std::make_shared<proxy::Network>(), {"tolvarin"}, [&](const UpdateStatus& s) { seen.push_back(s); },
        [&](const std::string& endpoint) { before.push_back(endpoint); });
    EXPECT_EQ(updates->status().current, shell::kVersionText);
    EXPECT_EQ(updates->status().state, UpdateState::Idle);
    // A build with a real update host skips the rest, so that running the tests does not send it a
    // request. Names under .invalid are reserved and never resolve.
    if (std::string(shell::update_endpoint()).find(".invalid/") == std::string::npos) GTEST_SKIP();
    Result<UpdateStatus> answer = updates->check();
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().message().starts_with("Could not update Tolvarin: ")) << answer.error().message();
    // One check emits exactly two statuses, and the failure is the last of them.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.back().state, UpdateState::Failed);
    // Announced once, with the endpoint as configured.
    EXPECT_EQ(before, std::vector<std::string>{shell::update_endpoint()});
}

}  // namespace
}  // namespace tolvarin::test

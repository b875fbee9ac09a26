#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tolvarin::test {

// A minisign key pair made by Debian's minisign, the independent signer the
// updater's checks are held against. Keys have no password.
class MinisignSigner {
public:
    enum class Form { Prehashed, Legacy };

    MinisignSigner() {
        run("minisign -G -W -p " + quoted(dir_ / "key.pub") + " -s " + quoted(dir_ / "key.sec"));
    }

    // The secret key file, for tools that sign with it.
    std::filesystem::path secret_key_file() const { return dir_ / "key.sec"; }

    // The public key file as minisign wrote it.
    std::string public_key_file() const { return read_file(dir_ / "key.pub"); }

    // The signature file of `message`, with `comment` as its trusted comment.
    std::string sign(std::string_view message, Form form = Form::Prehashed,
                     const std::string& comment = "timestamp:1 file:tolvarin") const {
        const std::filesystem::path file = dir_ / "message";
        write_file(file, message);
        run(std::string("minisign -S ") + (form == Form::Legacy ? "-l " : "") + "-s " + quoted(dir_ / "key.sec") +
            " -m " + quoted(file) + " -x " + quoted(dir_ / "message.minisig") + " -t " + quoted(comment));
        return read_file(dir_ / "message.minisig");
    }

private:
    static std::string quoted(const std::filesystem::path& path) { return quoted(path.string()); }
    static std::string quoted(const std::string& text) { return "'" + text + "'"; }
    static void run(const std::string& command) {
        ASSERT_EQ(std::system((command + " </dev/null >/dev/null 2>&1").c_str()), 0) << command;
    }

    TempDir dir_;
};

}  // namespace tolvarin::test

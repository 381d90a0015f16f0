/*
 * Checks the folder rules against a scratch tree in which "work" is the working directory and
 * "bin" holds the pretended executable. The variable and the working directory belong to the whole
 * process, so the fixture saves them, clears the variable, and puts both back after each test.
 * Most rules sit in one table, while odd bytes and an executable without a folder have tests of
 * their own.
 */
#include "quorvantel/paths/model_dir.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velmora/base/fs.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace quorvantel::paths {
namespace {

namespace fs = std::filesystem;

// A fresh working directory and executable folder; the environment variable
// and the working directory are restored afterwards.
class ModelDir : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root_ / "work");
        fs::create_directories(root_ / "bin");
        old_cwd_ = fs::current_path();
        fs::current_path(root_ / "work");
        if (const char* v = std::getenv("QUORVANTEL_MODEL_DIR")) {
            // Copied into a string because the pointer from getenv need not stay valid once the
            // variable is changed.
            old_env_ = v;
        }
        unsetenv("QUORVANTEL_MODEL_DIR");
    }
    void TearDown() override {
        // Runs before the members are destroyed, so the process has left the scratch folder by the
        // time scratch_ goes.
        fs::current_path(old_cwd_);
        if (old_env_) {
            setenv("QUORVANTEL_MODEL_DIR", old_env_->c_str(), 1);
        } else {
            unsetenv("QUORVANTEL_MODEL_DIR");
        }
    }

    const velmora::test_support::ScratchFolder scratch_;
    const fs::path root_ = scratch_.path();
    fs::path old_cwd_;
    // Empty means the variable was unset, which TearDown must tell apart from a variable set to an
    // empty string.
    std::optional<std::string> old_env_;
};

TEST_F(ModelDir, Rules) {
    const fs::path exe_dir = root_ / "bin";
    velmora::base::ScopedExecutablePath exe(exe_dir / "quorvantel");
    // Of the relative requests below only "here/voice" and "beside" exist; the others are decided
    // by their names alone.
    fs::create_directories(root_ / "work" / "here" / "voice");
    fs::create_directories(exe_dir / "beside");

    struct Case {
        const char* name;
        // No value unsets the variable; an empty string sets it to nothing, which the resolver
        // must treat the same way.
        std::optional<std::string> env;
        fs::path requested;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {"variable wins over an absolute path", (root_ / "env").string(), "/abs/voice",
         root_ / "env"},
        {"empty variable is ignored", std::string(), "/abs/voice", "/abs/voice"},
        {"absolute path as it stands", std::nullopt, "/abs/voice", "/abs/voice"},
        {"existing relative path stays relative", std::nullopt, "here/voice", "here/voice"},
        {"beside the executable", std::nullopt, "beside", exe_dir / "beside"},
        {"upper-case models", std::nullopt, "MODELS/voice", exe_dir / "data" / "models" / "voice"},
        {"data and models in any case", std::nullopt, "Data/Models/voice",
         exe_dir / "data" / "models" / "voice"},
        {"models alone", std::nullopt, "models", exe_dir / "data" / "models"},
        {"other first folder unchanged", std::nullopt, "voices/x", "voices/x"},
        {"models in second place unchanged", std::nullopt, "x/models/voice", "x/models/voice"},
        {"models as a prefix only", std::nullopt, "modelsx/voice", "modelsx/voice"},
        {"data without models unchanged", std::nullopt, "data/voice", "data/voice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets or clears the variable itself, so no value leaks in from the case before.
        if (c.env) {
            setenv("QUORVANTEL_MODEL_DIR", c.env->c_str(), 1);
        } else {
            unsetenv("QUORVANTEL_MODEL_DIR");
        }
        EXPECT_EQ(resolve_model_dir(c.requested), c.expected);
    }
}

TEST_F(ModelDir, InvalidUtf8ComponentsAreComparedLossily) {
    velmora::base::ScopedExecutablePath exe(root_ / "bin" / "quorvantel");
    // A component with a stray byte never equals "models"; the path stays.
    const fs::path odd = fs::path(std::string("models\xff")) / "voice";
    // The result must still hold the raw byte, since the lossy text never replaces the request.
    EXPECT_EQ(resolve_model_dir(odd), odd);
}

TEST_F(ModelDir, WithoutAnExecutableFolderTheRequestStays) {
    velmora::base::ScopedExecutablePath exe("quorvantel");  // no parent folder
    // With a known folder this request would be moved under data/models, as the table above shows;
    // a bare program name ends the search before that rule.
    EXPECT_EQ(resolve_model_dir("models/voice"), fs::path("models/voice"));
}

}  // namespace
}  // namespace quorvantel::paths

#include "tests/support/temp_dir.h"

#include <random>
#include <stdexcept>
#include <system_error>

namespace test_support {

namespace {

// Names tried before giving up; a clash with another test's directory is already rare.
constexpr int kAttempts = 100;

}  // namespace

TempDir::TempDir(const std::string& prefix) {
    // create_directory is false when the name is taken, so two tests never share a directory.
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::filesystem::path candidate =
            base / (prefix + "-" + std::to_string(random() % 1000000000));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = std::move(candidate);
            return;
        }
        if (error) {
            throw std::runtime_error("create " + candidate.string() + ": " + error.message());
        }
    }
    throw std::runtime_error("no free temporary directory name under " + base.string());
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace test_support

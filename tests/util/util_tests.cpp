#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/util/fd_posix.h"

namespace {

using platform::UniqueFd;

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesWhatItOwnsExactlyOnce) {
    std::array<int, 2> fds{};
    ASSERT_EQ(::pipe(fds.data()), 0);
    {
        UniqueFd readEnd(fds[0]);
        UniqueFd moved(std::move(readEnd));
        EXPECT_FALSE(readEnd.Valid());
        EXPECT_EQ(moved.Get(), fds[0]);
        UniqueFd other(fds[1]);
        other = std::move(moved);  // the write end is closed, the read end changes hands
        EXPECT_FALSE(IsOpen(fds[1]));
        EXPECT_TRUE(IsOpen(fds[0]));
        EXPECT_EQ(other.Get(), fds[0]);
    }
    EXPECT_FALSE(IsOpen(fds[0]));

    ASSERT_EQ(::pipe(fds.data()), 0);
    UniqueFd kept(fds[0]);
    EXPECT_EQ(kept.Release(), fds[0]);
    kept.Reset(fds[1]);
    EXPECT_TRUE(IsOpen(fds[0]));  // released: the caller's to close
    kept.Reset();
    EXPECT_FALSE(IsOpen(fds[1]));
    ::close(fds[0]);
}

// Signals the handler has taken.
std::atomic<int> interruptions{0};
// Signals sent while the reader waits, so that it is blocked in read() for some of them.
constexpr int kInterruptions = 20;

void OnInterrupt(int) {
    ++interruptions;
}

// A read blocked on an empty pipe is interrupted by a signal handler installed without
// SA_RESTART; the loop must read on and return every byte up to the end.
TEST(FdLoops, ReadFullGoesOnAfterASignalAndStopsAtTheEnd) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    std::array<int, 2> fds{};
    ASSERT_EQ(::pipe(fds.data()), 0);
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    interruptions = 0;

    const pthread_t reader = pthread_self();
    std::thread writer([&] {
        while (interruptions < kInterruptions) {
            pthread_kill(reader, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const std::string first = "abc";
        const std::string second = "de";
        EXPECT_EQ(platform::WriteFull(writeEnd.Get(), first.data(), first.size()), 3U);
        EXPECT_EQ(platform::WriteFull(writeEnd.Get(), second.data(), second.size()), 2U);
        writeEnd.Reset();
    });
    std::array<char, 16> buffer{};
    const ssize_t got = platform::ReadFull(readEnd.Get(), buffer.data(), buffer.size());
    writer.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_GE(interruptions, kInterruptions);
    ASSERT_EQ(got, 5);
    EXPECT_EQ(std::string(buffer.data(), 5), "abcde");
}

TEST(FdLoops, FailuresAreReported) {
    std::array<char, 4> buffer{};
    EXPECT_EQ(platform::ReadFull(-1, buffer.data(), buffer.size()), -1);
    EXPECT_EQ(platform::WriteFull(-1, buffer.data(), buffer.size()), 0U);
}

}  // namespace

// The pool behind both programs' -j: a reply the work does not own costs its worker and that
// job alone, what a worker says comes back with its own job, and jobs are keyed by the files
// they write whatever the path calls the directory.
#include "platform/worker_pool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_directory.h"

namespace halfcell::platform {
namespace {

struct Taken {
  std::size_t index;
  WorkerResult result;
};

TEST(WorkerPool, AnUntrustedReplyLosesItsJobAloneAndTheOthersComeInOrderWithWhatTheySaid) {
  constexpr std::size_t kJobs = 6;
  PoolSetup setup;
  for (std::size_t i = 0; i < kJobs; ++i) setup.keys.push_back("job " + std::to_string(i));
  // One at a time, so that which worker did a job shows whom the loss cost.
  setup.workers = 1;
  setup.keep_said = true;
  PoolWork work;
  work.run = [](std::size_t index, bool) {
    std::fprintf(stderr, "working on %zu\n", index);
    return index == 2 ? "not ours" : "ok " + std::to_string(index) + " " + std::to_string(getpid());
  };
  work.trusted = [](const std::string& reply) { return reply.rfind("ok ", 0) == 0; };
  std::vector<std::size_t> swept;
  work.sweep_lost = [&](std::size_t index) { swept.push_back(index); };
  std::vector<Taken> taken;
  RunInWorkers(setup, work, [&](std::size_t index, const WorkerResult& r) {
    taken.push_back({index, r});
  });

  ASSERT_EQ(taken.size(), kJobs);
  std::vector<std::string> workers;
  for (std::size_t i = 0; i < kJobs; ++i) {
    SCOPED_TRACE(i);
    const WorkerResult& r = taken[i].result;
    EXPECT_EQ(taken[i].index, i);
    if (i == 2) {
      // What a worker not to be trusted said goes with it.
      EXPECT_TRUE(r.said.empty());
      EXPECT_FALSE(r.reply.has_value());
      EXPECT_EQ(r.lost, "its worker was ended by signal 9");
      continue;
    }
    EXPECT_EQ(r.said, "working on " + std::to_string(i) + "\n");
    ASSERT_TRUE(r.reply.has_value());
    const std::string prefix = "ok " + std::to_string(i) + " ";
    ASSERT_EQ(r.reply->rfind(prefix, 0), 0U) << *r.reply;
    const std::string pid = r.reply->substr(prefix.size());
    EXPECT_NE(pid, std::to_string(getpid())) << "done here, not in a worker";
    workers.push_back(pid);
    EXPECT_TRUE(r.lost.empty());
  }
  EXPECT_EQ(swept, std::vector<std::size_t>{2});
  // Jobs 0 and 1 by the worker that job 2 cost, the rest by the fresh one that took its place.
  ASSERT_EQ(workers.size(), kJobs - 1);
  EXPECT_EQ(workers[0], workers[1]);
  EXPECT_NE(workers[1], workers[2]);
  EXPECT_EQ(workers[2], workers[3]);
  EXPECT_EQ(workers[3], workers[4]);
}

TEST(WorkerPool, OutputsAreKeyedByTheirDirectoryItselfAndTheirNameInAnyCase) {
  test_support::ScratchDirectory scratch;
  std::filesystem::create_directory("here");
  std::filesystem::create_directory("there");
  const std::vector<OutputKey> keys =
      OutputKeys({"here/Survey", "./here/../here/SURVEY", "here/other", "there/Survey", "Survey"},
                 [](const std::string& path) { return path; });
  ASSERT_EQ(keys.size(), 5U);
  EXPECT_EQ(keys[0].whole, keys[1].whole);
  EXPECT_EQ(keys[0].directory, keys[2].directory);
  EXPECT_NE(keys[0].whole, keys[2].whole);
  EXPECT_NE(keys[0].directory, keys[3].directory);
  EXPECT_NE(keys[0].directory, keys[4].directory);
  EXPECT_EQ(DirectoryPart("./here/../here/SURVEY"), "./here/../here/");
  EXPECT_EQ(DirectoryPart("Survey"), "");
}

}  // namespace
}  // namespace halfcell::platform

// What every print queue backend must do, as one table of cases run against the in-memory queue
// and against CUPS (a private scheduler whose raw queues deliver to capture printers).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "platform/memory_print_queue.hpp"
#include "private_cups.hpp"

using namespace vorena;
using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

// A system's print queues as a test sets them up and sees what they delivered.
class PrintQueueBackend {
 public:
  // Virtual because the test owns each backend through a pointer to this base class.
  virtual ~PrintQueueBackend() = default;
  // False (after reporting why) when the system could not be set up.
  virtual bool ready() const { return true; }
  virtual platform::PrintQueue& queue() = 0;
  // Every queue the case uses, added before the first job.
  virtual void setQueues(const std::vector<std::string>& names, const std::optional<std::string>& defaultQueue) = 0;
  // The jobs the queue delivered, in order, once `count` of them have.
  virtual std::vector<Bytes> delivered(const std::string& name, std::size_t count) = 0;
  virtual std::size_t deliveredSoFar(const std::string& name) = 0;
};

// Reads the fake's own record of jobs, so there is nothing to wait for and the expected count is
// ignored.
class MemoryBackend final : public PrintQueueBackend {
 public:
  platform::PrintQueue& queue() override { return fake_; }
  void setQueues(const std::vector<std::string>& names, const std::optional<std::string>& defaultQueue) override {
    fake_.setQueues(names, defaultQueue);
    default_ = defaultQueue;
  }
  std::vector<Bytes> delivered(const std::string& name, std::size_t) override {
    // The fake keeps one list for all queues, and a job may carry no name or an empty one. Such a
    // job is counted for the default queue: with Ticket as default, jobs for "Ticket", "" and no
    // name all belong to Ticket. Without a default they belong to no queue.
    std::vector<Bytes> jobs;
    for (const auto& job : fake_.jobs())
      if ((job.printer && !job.printer->empty() ? job.printer : default_) == name) jobs.push_back(job.data);
    return jobs;
  }
  std::size_t deliveredSoFar(const std::string& name) override { return delivered(name, 0).size(); }

 private:
  platform::MemoryPrintQueue fake_;
  // The default last given to setQueues, kept because delivered() needs it to place jobs that name
  // no queue.
  std::optional<std::string> default_;
};

class CupsBackend final : public PrintQueueBackend {
 public:
  bool ready() const override { return cups_.started(); }
  platform::PrintQueue& queue() override { return backend_; }
  void setQueues(const std::vector<std::string>& names, const std::optional<std::string>& defaultQueue) override {
    // An empty optional equals no name, so without a default none of the queues is made one.
    for (const auto& name : names) cups_.addQueue(name, name == defaultQueue);
  }
  std::vector<Bytes> delivered(const std::string& name, std::size_t count) override {
    return cups_.delivered(name, count);
  }
  // Asks for the accepted jobs because the refusal cases expect zero, and there is no number of
  // deliveries to wait for.
  std::size_t deliveredSoFar(const std::string& name) override { return cups_.accepted(name); }

 private:
  // Must stay above backend_, whose initializer calls it. Members are built in this order and
  // destroyed in reverse, so the scheduler also outlives the queue object.
  test::PrivateCups cups_;
  platform::CupsPrintQueue backend_ = cups_.backend();
};

Bytes everyByteValue() {
  Bytes b;
  // The counter is an int because a byte would wrap from 255 to 0 and the loop would never end.
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i));
  return b;
}

Bytes randomBytes(std::size_t n, unsigned seed) {
  // A fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(gen());
  return b;
}

// ---- the cases ------------------------------------------------------------------------------

void jobsReachTheirQueueUnchangedByNameOrByDefault(PrintQueueBackend& system) {
  system.setQueues({"Ticket", "Cuisine"}, "Ticket");
  // Four different contents, so a job that lands in the wrong queue or out of order shows up in
  // the comparison.
  const Bytes first = everyByteValue(), second = randomBytes(64 * 1024, 21), third = {0x1B, 0x40, 0x0A},
              kitchen = randomBytes(1024, 5);
  ASSERT_TRUE(system.queue().submitRaw("Ticket", first).ok());
  ASSERT_TRUE(system.queue().submitRaw(std::nullopt, second).ok());
  Status last = system.queue().submitRaw("", third);
  ASSERT_TRUE(last.ok()) << last.error();
  ASSERT_TRUE(system.queue().submitRaw("Cuisine", kitchen).ok());
  // ElementsAre checks order and number too: named, unnamed and empty-named jobs arrive as
  // submitted, and the kitchen job is not among them.
  EXPECT_THAT(system.delivered("Ticket", 3), ElementsAre(first, second, third));
  EXPECT_THAT(system.delivered("Cuisine", 1), ElementsAre(kitchen));
}

void listsEveryQueue(PrintQueueBackend& system) {
  system.setQueues({"Ticket", "Cuisine"}, "Ticket");
  // The order of the list is left open, since the backends need not agree on it.
  EXPECT_THAT(system.queue().listQueues(), UnorderedElementsAre("Ticket", "Cuisine"));
}

void aJobForAMissingQueueIsRefusedWithLpsMessage(PrintQueueBackend& system) {
  system.setQueues({"Ticket"}, "Ticket");
  Status job = system.queue().submitRaw("Absente", {0x1B, 0x40});
  ASSERT_FALSE(job.ok());
  EXPECT_EQ(job.error(), "Impression refusée: lp: Error - The printer or class does not exist.");
  EXPECT_EQ(job.code(), ErrorCode::Failed);
  // Ticket exists and is the default, so this shows that a wrong name is not redirected to it.
  EXPECT_EQ(system.deliveredSoFar("Ticket"), 0u);
}

void withoutADefaultAJobForNoQueueIsRefused(PrintQueueBackend& system) {
  system.setQueues({"Ticket"}, std::nullopt);
  // No name and an empty name must fail alike, with the message about the default rather than one
  // about a missing queue.
  for (const std::optional<std::string>& printer : {std::optional<std::string>(), std::optional<std::string>("")}) {
    Status job = system.queue().submitRaw(printer, {0x1B, 0x40});
    ASSERT_FALSE(job.ok());
    EXPECT_EQ(job.error(), "Impression refusée: lp: Error - No default destination.");
    EXPECT_EQ(job.code(), ErrorCode::Failed);
  }
  EXPECT_EQ(system.deliveredSoFar("Ticket"), 0u);
}

// ---- the table over both backends --------------------------------------------------------------

struct Backend {
  const char* name;
  // A factory rather than an object: each test gets its own queues and jobs, and a private
  // scheduler is created only when a CUPS test runs.
  std::function<std::unique_ptr<PrintQueueBackend>()> make;
};
struct Case {
  const char* name;
  // Returns void because the ASSERT macros leave the function with a plain return.
  void (*run)(PrintQueueBackend&);
};

class PrintQueueContract : public ::testing::TestWithParam<std::tuple<Backend, Case>> {};

TEST_P(PrintQueueContract, Holds) {
  auto system = std::get<0>(GetParam()).make();
  // Stops before the case when the system could not be set up, so its failures are not mistaken
  // for broken queue behaviour.
  ASSERT_TRUE(system->ready());
  std::get<1>(GetParam()).run(*system);
}

// Combine pairs both backends with the four cases, which makes eight tests.
INSTANTIATE_TEST_SUITE_P(
    PrintQueue, PrintQueueContract,
    ::testing::Combine(
        ::testing::Values(Backend{"Memory", [] { return std::make_unique<MemoryBackend>(); }},
                          Backend{"Cups", [] { return std::make_unique<CupsBackend>(); }}),
        ::testing::Values(Case{"JobsReachTheirQueueUnchangedByNameOrByDefault", jobsReachTheirQueueUnchangedByNameOrByDefault},
                          Case{"ListsEveryQueue", listsEveryQueue},
                          Case{"AJobForAMissingQueueIsRefusedWithLpsMessage", aJobForAMissingQueueIsRefusedWithLpsMessage},
                          Case{"WithoutADefaultAJobForNoQueueIsRefused", withoutADefaultAJobForNoQueueIsRefused})),
    [](const auto& info) {
      // Gives names such as Cups_ListsEveryQueue, unique because each pair occurs once.
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace

/*
 * Checks the per-thread error ring through its public calls only. Two parameterised suites start
 * each case from a ring holding 1 and 2, then compare the codes left behind, oldest first, with
 * what a record or throw operation should leave; the throw suite also compares the int it catches.
 * Single tests cover the scope guard, the 32-code limit, the queries, copying in both orders, the
 * visitors and how codes cross threads. Every test starts from an emptied ring through the
 * ErrorTest fixture.
 */
#include "foundation/error/error.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

namespace E = Dorn::Error;
using Codes = std::deque<int>;

// Takes a snapshot of the calling thread's ring, oldest first, as a deque that compares directly
// with the expected lists.
Codes Held() {
  Codes codes;
  E::CopyErrors(codes);
  return codes;
}

// Runs an operation that must throw and returns the thrown int.
int Thrown(const std::function<void()>& operation) {
  // Only an int is caught; any other exception leaves the test as an error. If nothing is thrown,
  // the failure is recorded and 0 is returned. No case expects 0, so the equality check on the
  // thrown code fails as well.
  try {
    operation();
  } catch (int code) {
    return code;
  }
  ADD_FAILURE() << "nothing thrown";
  return 0;
}

class ErrorTest : public ::testing::Test {
 protected:
  // The ring belongs to the thread and outlives each test, so without this a test would see codes
  // left by an earlier test that ran on the same thread.
  void SetUp() override { E::ClearErrors(); }
};

struct RecordCase {
  const char* label;
  std::function<void()> operation;
  Codes expected;  // oldest first
};

// Lets gtest name a failing case by its label instead of dumping its raw bytes, since
// std::function has no printable form.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.label; }

class ErrorRecordTest : public ErrorTest, public ::testing::WithParamInterface<RecordCase> {};

// Every case starts from a ring holding {1, 2} to show what clears.
TEST_P(ErrorRecordTest, LeavesTheExpectedCodes) {
  E::AddError(1);
  E::AddError(2);
  GetParam().operation();
  EXPECT_EQ(Held(), GetParam().expected);
}

// The generator on the last line turns each label into the test's name, so labels must be unique
// and valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Operations, ErrorRecordTest,
    ::testing::Values(
        RecordCase{"Clear", [] { E::ClearErrors(); }, {}},
        RecordCase{"Set", [] { E::SetError(20600); }, {20600}},
        RecordCase{"SetWithDetail", [] { E::SetError(10701, 2); }, {2, 10701}},
        RecordCase{"Add", [] { E::AddError(20600); }, {1, 2, 20600}},
        RecordCase{"AddWithDetail", [] { E::AddError(10701, 2); }, {1, 2, 2, 10701}},
        RecordCase{"SetAfterThreeAdds",
                   [] {
                     E::AddError(7);
                     E::AddError(8);
                     E::AddError(9);
                     // Set clears the codes added moments earlier in the same operation, not only
                     // the starting 1 and 2.
                     E::SetError(20600);
                   },
                   {20600}},
        RecordCase{"SetSystemUnmapped", [] { E::SetSystemError(5); }, {5, 19900}},
        RecordCase{"SetSystem12002", [] { E::SetSystemError(12002); }, {10019}},
        RecordCase{"SetSystem12005", [] { E::SetSystemError(12005); }, {10018}},
        RecordCase{"SetSystem12007", [] { E::SetSystemError(12007); }, {10020}},
        RecordCase{"AddSystemUnmapped", [] { E::AddSystemError(13); }, {1, 2, 13, 19900}},
        RecordCase{"AddSystemMapped", [] { E::AddSystemError(12007); }, {1, 2, 10020}},
        RecordCase{"SetRuntime", [] { E::SetRuntimeError(22); }, {22, 19901}},
        RecordCase{"AddRuntime", [] { E::AddRuntimeError(22); }, {1, 2, 22, 19901}},
        RecordCase{"RestoreReplaces",
                   [] {
                     // The deque's last element becomes the newest, so the oldest-first snapshot
                     // shows the same order that was restored.
                     E::RestoreErrors({5, 6, 7});
                   },
                   {5, 6, 7}},
        RecordCase{"RestoreEmpty", [] { E::RestoreErrors({}); }, {}},
        RecordCase{"PopNewest", [] { EXPECT_EQ(E::PopError(), 2); }, {1}}),
    [](const auto& info) { return std::string(info.param.label); });

struct ThrowCase {
  const char* label;
  std::function<void()> operation;
  int thrown;
  Codes expected;  // oldest first, starting from {1, 2}
};

void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.label; }

class ErrorThrowTest : public ErrorTest, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(ErrorThrowTest, ThrowsTheCodeAndRecordsIt) {
  E::AddError(1);
  E::AddError(2);
  EXPECT_EQ(Thrown(GetParam().operation), GetParam().thrown);
  EXPECT_EQ(Held(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ErrorThrowTest,
    ::testing::Values(
        ThrowCase{"Throw", [] { E::ThrowError(20600); }, 20600, {1, 2, 20600}},
        ThrowCase{"ThrowWithDetail", [] { E::ThrowError(20601, 4); }, 20601, {1, 2, 4, 20601}},
        ThrowCase{"SetAndThrow", [] { E::SetAndThrowError(20601, 4); }, 20601, {4, 20601}},
        ThrowCase{"ThrowSystemUnmapped", [] { E::ThrowSystemError(5); }, 19900, {5, 19900}},
        ThrowCase{"ThrowSystemMapped", [] { E::ThrowSystemError(12005); }, 10018, {10018}},
        ThrowCase{"AddAndThrowSystemUnmapped",
                  [] { E::AddAndThrowSystemError(5); },
                  19900,
                  {1, 2, 5, 19900}},
        ThrowCase{"AddAndThrowSystemMapped",
                  [] { E::AddAndThrowSystemError(12002); },
                  10019,
                  {1, 2, 10019}},
        ThrowCase{"ThrowRuntime", [] { E::ThrowRuntimeError(9); }, 19901, {9, 19901}}),
    [](const auto& info) { return std::string(info.param.label); });

// Clean-up inside the guard's scope records, clears and pops; a full ring
// whose indices have wrapped comes back as it was, and goes on dropping its
// oldest code afterwards.
TEST_F(ErrorTest, ScopedKeepErrorsUndoesWhatTheScopeDidEvenWhenItThrows) {
  // Forty codes in a 32-slot ring drop 1 to 8 and leave 9 to 40, with the ring's indices wrapped
  // past their end.
  for (int code = 1; code <= 40; ++code) E::AddError(code);
  const Codes before = Held();
  {
    E::ScopedKeepErrors keep;
    E::ClearErrors();
    E::AddError(7);
  }
  EXPECT_EQ(Held(), before);
  // The guard's destructor runs during unwinding. The pop, the set and the push made by the throw
  // are therefore all undone before Thrown's catch sees the code.
  EXPECT_EQ(Thrown([] {
              E::ScopedKeepErrors keep;
              E::PopError();
              E::SetError(20600);
              E::ThrowError(20601);
            }),
            20601);
  EXPECT_EQ(Held(), before);
  E::AddError(41);
  EXPECT_EQ(E::GetErrorCount(), 32);
  // Adding 41 to the restored full ring drops its oldest code, 9, so 10 becomes the oldest.
  EXPECT_EQ(Held().front(), 10);
  EXPECT_EQ(E::PopError(), 41);
}

TEST_F(ErrorTest, SystemErrorFiveSitsBelowTheMarker) {
  E::SetSystemError(5);
  EXPECT_EQ(E::GetNewestError(), E::kSystemErrorMarker);
  EXPECT_EQ(E::GetErrorCount(), 2);
}

TEST_F(ErrorTest, ThirtyThreeCodesKeepTheLastThirtyTwoAndPopNewestFirst) {
  // Thirty-three codes leave 2 to 33; code 1 is the only one dropped.
  for (int code = 1; code <= 33; ++code) E::AddError(code);
  EXPECT_EQ(E::GetErrorCount(), 32);
  EXPECT_FALSE(E::ContainsError(1));
  for (int code = 33; code >= 2; --code) EXPECT_EQ(E::PopError(), code);
  // After 32 pops the ring is empty, and PopError answers 0 rather than failing.
  EXPECT_EQ(E::PopError(), 0);
  EXPECT_FALSE(E::HasError());
}

TEST_F(ErrorTest, QueriesOnEmptyAndFilledRing) {
  EXPECT_FALSE(E::HasError());
  EXPECT_EQ(E::GetNewestError(), 0);
  EXPECT_EQ(E::GetErrorCount(), 0);
  const int wanted[] = {10702, 20600, 10701};
  EXPECT_EQ(E::FindAnyError(std::begin(wanted), std::end(wanted)), 0);

  E::AddError(10701);
  E::AddError(20600);
  EXPECT_TRUE(E::HasError());
  EXPECT_TRUE(E::ContainsError(10701));
  EXPECT_FALSE(E::ContainsError(10702));
  EXPECT_EQ(E::GetNewestError(), 20600);
  // The array's order decides, not the ring's.
  EXPECT_EQ(E::FindAnyError(std::begin(wanted), std::end(wanted)), 20600);
  // The range [first, first + 1) covers only 10702, which the ring does not hold.
  EXPECT_EQ(E::FindAnyError(std::begin(wanted), std::begin(wanted) + 1), 0);
}

TEST_F(ErrorTest, CopyErrorsReplacesTheDequeInEitherOrder) {
  for (int code : {3, 4, 5}) E::AddError(code);
  // Prefilled with 99 and 98 to show that CopyErrors replaces the contents instead of appending to
  // them.
  Codes codes{99, 98};
  E::CopyErrors(codes, true);
  EXPECT_EQ(codes, (Codes{5, 4, 3}));
  E::CopyErrors(codes);
  EXPECT_EQ(codes, (Codes{3, 4, 5}));
}

TEST_F(ErrorTest, VisitorsCountEveryCode) {
  for (int code : {3, 4, 5}) E::AddError(code);
  // A local ring, separate from the thread's. Each returns how many codes it visited, and a last
  // argument of true walks newest first, as the copied order 5, 4, 3 shows.
  E::ErrorRing ring;
  for (int code : {3, 4, 5}) ring.Push(code);
  E::eachprintfunc print;
  EXPECT_EQ(ring.Each(print, nullptr, false), 3);
  Codes copied;
  E::eachcopyfunc copy;
  EXPECT_EQ(ring.Each(copy, &copied, true), 3);
  EXPECT_EQ(copied, (Codes{5, 4, 3}));
}

// The worker's codes travel by value: copied out on one thread, restored
// on another, in the same order; neither thread sees the other's ring.
TEST_F(ErrorTest, CodesCrossThreadsOnlyByCopyAndRestore) {
  E::AddError(42);
  Codes fromWorker;
  bool workerStartedEmpty = false;
  std::thread worker([&] {
    // A new thread starts with its own empty ring even though the main thread holds 42.
    workerStartedEmpty = !E::HasError();
    E::AddError(10701, 2);
    E::AddError(20600);
    E::CopyErrors(fromWorker);
  });
  worker.join();
  EXPECT_TRUE(workerStartedEmpty);
  EXPECT_EQ(Held(), (Codes{42}));

  Codes seenByCollector;
  std::thread collector([&] {
    E::RestoreErrors(fromWorker);
    E::CopyErrors(seenByCollector);
  });
  collector.join();
  // Restoring keeps the worker's order: detail 2 below its code 10701, then 20600 as the newest.
  EXPECT_EQ(seenByCollector, (Codes{2, 10701, 20600}));
  E::RestoreErrors(fromWorker);
  EXPECT_EQ(Held(), (Codes{2, 10701, 20600}));
}

}  // namespace

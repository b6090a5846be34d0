/*
 * Tests the callback holders through a Listener whose handlers record a tag and return ten times
 * it, so each result shows which callback ran. One test walks through a rebinding history, one
 * destroys holders in each binding state, and one checks that six arguments of mixed kinds reach a
 * bound member unchanged. A last test uses the arity-named nested classes directly. Captureless
 * lambdas serve as bind steps and as a default function because they convert to plain function
 * pointers.
 */
#include "foundation/misc/function.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using Dorn::Misc::Function1;
using Dorn::Misc::Function2;
using Dorn::Misc::Function3;
using Dorn::Misc::Function4;
using Dorn::Misc::Function6;

// The 0 and -1 these return differ from every Listener result, so each one identifies its
// function.
int DefaultResult(void*) { return 0; }
int StopResult(void*) { return -1; }

// Stands for the layer above: records which of its handlers ran.
struct Listener {
  int calls = 0;
  int lastTag = 0;
  int First(void*) { return Record(1); }
  int Second(void*) { return Record(2); }
  int Record(int tag) {
    ++calls;
    lastTag = tag;
    // Tag 1 returns 10 and tag 2 returns 20.
    return tag * 10;
  }
};

// Each step of a rebinding history and the result a call gives after it.
// Run under the address sanitizer build, the sequence also proves every
// replaced callback is deleted once and nothing leaks.
TEST(FunctionTest, RebindingRoutesToTheNewestCallback) {
  Listener listener;
  Function1<int, void*> holder(&DefaultResult);
  EXPECT_EQ(holder(nullptr), 0);  // unbound: the owner's default

  const struct {
    void (*bind)(Function1<int, void*>&, Listener&);
    int result;
  } steps[] = {
      {[](auto& h, auto& l) { h.Bind(&l, &Listener::First); }, 10},
      {[](auto& h, auto& l) { h.Bind(&l, &Listener::Second); }, 20},
      {[](auto& h, auto&) { h.Bind(&StopResult); }, -1},
      {[](auto& h, auto&) { h.Bind(&DefaultResult); }, 0},
      {[](auto& h, auto& l) { h.Bind(&l, &Listener::First); }, 10},
  };
  for (const auto& step : steps) {
    step.bind(holder, listener);
    EXPECT_EQ(holder(nullptr), step.result);
  }
  // Three steps bind Listener members (First, Second, First), so there were three calls and the
  // last one came from First.
  EXPECT_EQ(listener.calls, 3);
  EXPECT_EQ(listener.lastTag, 1);
}

// Each block end runs the destructor in a different state: only the default, a bound member, and
// after a rebinding.
TEST(FunctionTest, HolderDestroyedWithOrWithoutABinding) {
  Listener listener;
  { Function1<int, void*> unbound(&DefaultResult); }
  {
    Function1<int, void*> bound(&DefaultResult);
    bound.Bind(&listener, &Listener::Second);
  }
  {
    Function1<int, void*> rebound(&DefaultResult);
    rebound.Bind(&StopResult);
    rebound.Bind(&listener, &Listener::First);
    EXPECT_EQ(rebound(nullptr), 10);
  }
  // Only rebound is ever called, so the listener counts a single call.
  EXPECT_EQ(listener.calls, 1);
}

// Reference parameters reach the callee as the caller's objects, value
// parameters unchanged, for the widest holder in use.
struct Progress {
  const std::string* name = nullptr;
  bool done = false;
  uint64_t total = 0;
  int64_t current = 0;
  int64_t step = 0;
  void* context = nullptr;
  void Report(const std::string& n, bool d, uint64_t t, int64_t c, int64_t s, void* ctx) {
    name = &n;
    done = d;
    total = t;
    current = c;
    step = s;
    context = ctx;
  }
};

void IgnoreProgress(const std::string&, bool, uint64_t, int64_t, int64_t, void*) {}

TEST(FunctionTest, ArgumentsArriveUnchanged) {
  Progress progress;
  Function6<void, const std::string&, bool, uint64_t, int64_t, int64_t, void*> holder(
      &IgnoreProgress);
  holder.Bind(&progress, &Progress::Report);
  const std::string name = "data/file.bin";
  int context = 0;
  // Values at the edges of their types would expose any narrowing: total needs all 64 bits,
  // current is negative and step needs more than 32 bits.
  holder(name, true, 0xFFFFFFFF00000001ull, -5, 1LL << 40, &context);
  // Equal addresses prove the string travelled by reference rather than as a copy.
  EXPECT_EQ(progress.name, &name);
  EXPECT_TRUE(progress.done);
  EXPECT_EQ(progress.total, 0xFFFFFFFF00000001ull);
  EXPECT_EQ(progress.current, -5);
  EXPECT_EQ(progress.step, 1LL << 40);
  EXPECT_EQ(progress.context, &context);
}

int Sum3(int a, int b, void*) { return a + b; }
bool Accept(unsigned, unsigned, bool answer, void*) { return answer; }

TEST(FunctionTest, NestedClassesCarryTheArity) {
  using Holder = Function3<int, int, int, void*>;
  Holder::StaticFunction3 sum(&Sum3);
  // A StaticFunction3 can be called through its interface with no holder around it.
  Holder::IFunction3& callable = sum;
  EXPECT_EQ(callable(2, 3, nullptr), 5);

  Listener listener;
  Function1<int, void*>::MemberFunction1<Listener> member(&listener, &Listener::Second);
  EXPECT_EQ(member(nullptr), 20);

  Function4<bool, unsigned, unsigned, bool, void*> answer(&Accept);
  EXPECT_TRUE(answer(1, 2, true, nullptr));
  // A captureless lambda converts to the function pointer the constructor takes.
  Function2<bool, unsigned, void*> two([](unsigned n, void*) { return n > 3; });
  EXPECT_TRUE(two(4, nullptr));
}

}  // namespace

/*
 * Provides fixed-arity callback holders. A FunctionHolder always owns a default callback built
 * from a free function, may also own one bound replacement, and forwards each call to whichever of
 * the two is current. Callbacks are reached through IFunction, which StaticFunction implements for
 * free functions and MemberFunction for an object plus a member pointer. Bind allocates a new
 * callback, and DropBound deletes the previous bound one but never the default. The macro
 * generates Function1 to Function6; each inherits the holder's constructor and re-exports the
 * nested classes under names suffixed with its arity.
 */
#pragma once

#include <utility>

namespace Dorn::Misc {
namespace Detail {

// Callback holder through which a lower layer reports to a higher one. It
// owns two callbacks: the default, made from the free function given at
// construction, and the current one, which Bind replaces.
template <typename R, typename... A>
class FunctionHolder {
 public:
  class IFunction {
   public:
    virtual ~IFunction() = default;
    virtual R operator()(A... args) = 0;
  };

  class StaticFunction : public IFunction {
   public:
    explicit StaticFunction(R (*function)(A...)) : function_(function) {}
    // std::forward<A> keeps reference parameters as references and moves by-value ones, so a const
    // std::string& argument reaches the callee as the caller's own object.
    R operator()(A... args) override { return function_(std::forward<A>(args)...); }

   private:
    R (*function_)(A...);
  };

  template <typename T>
  class MemberFunction : public IFunction {
   public:
    MemberFunction(T* object, R (T::*member)(A...)) : object_(object), member_(member) {}
    R operator()(A... args) override { return (object_->*member_)(std::forward<A>(args)...); }

   private:
    // Not owned: the object must stay alive for as long as this callback is bound.
    T* object_;
    R (T::*member_)(A...);
  };

  // current_ starts as default_, so calls made before any Bind reach the default function.
  explicit FunctionHolder(R (*defaultFunction)(A...))
      : default_(new StaticFunction(defaultFunction)), current_(default_) {}

  ~FunctionHolder() {
    DropBound();
    delete default_;
  }

  // A copy would leave two holders deleting the same callback objects.
  FunctionHolder(const FunctionHolder&) = delete;
  FunctionHolder& operator=(const FunctionHolder&) = delete;

  template <typename T>
  void Bind(T* object, R (T::*member)(A...)) {
    Replace(new MemberFunction<T>(object, member));
  }

  // Binding a free function, even the default one, creates a new object, which a later Bind or the
  // destructor deletes.
  void Bind(R (*function)(A...)) { Replace(new StaticFunction(function)); }

  R operator()(A... args) const { return (*current_)(std::forward<A>(args)...); }

 private:
  // The bound callback goes; the default stays for the holder's lifetime.
  void DropBound() {
    // The comparison keeps the default alive, since current_ is reset to it right after.
    if (current_ != default_) delete current_;
    current_ = default_;
  }

  void Replace(IFunction* fresh) {
    DropBound();
    // The old binding is dropped first, so at most one bound callback exists at a time.
    current_ = fresh;
  }

  // Owned by the holder and deleted only in its destructor.
  IFunction* default_;
  // Either default_ or a heap callback owned by this holder; never null.
  IFunction* current_;
};

}  // namespace Detail

// The holders by arity; each only names its nested classes with its arity.
#define DORN_MISC_FUNCTION_ARITY(N, ...)                                     \
  template <typename R, __VA_ARGS__>                                         \
  class Function##N : public Detail::FunctionHolder<R, DORN_MISC_ARGS_##N> { \
    using Holder = Detail::FunctionHolder<R, DORN_MISC_ARGS_##N>;            \
                                                                             \
   public:                                                                   \
    using Holder::Holder;                                                    \
    using IFunction##N = typename Holder::IFunction;                         \
    using StaticFunction##N = typename Holder::StaticFunction;               \
    template <typename T>                                                    \
    using MemberFunction##N = typename Holder::template MemberFunction<T>;   \
  };

// Parameter lists pasted into each generated class's base; they are undefined again at the end so
// the names stay local to this header.
#define DORN_MISC_ARGS_1 A1
#define DORN_MISC_ARGS_2 A1, A2
#define DORN_MISC_ARGS_3 A1, A2, A3
#define DORN_MISC_ARGS_4 A1, A2, A3, A4
#define DORN_MISC_ARGS_5 A1, A2, A3, A4, A5
#define DORN_MISC_ARGS_6 A1, A2, A3, A4, A5, A6

DORN_MISC_FUNCTION_ARITY(1, typename A1)
DORN_MISC_FUNCTION_ARITY(2, typename A1, typename A2)
DORN_MISC_FUNCTION_ARITY(3, typename A1, typename A2, typename A3)
DORN_MISC_FUNCTION_ARITY(4, typename A1, typename A2, typename A3, typename A4)
DORN_MISC_FUNCTION_ARITY(5, typename A1, typename A2, typename A3, typename A4, typename A5)
DORN_MISC_FUNCTION_ARITY(6, typename A1, typename A2, typename A3, typename A4, typename A5,
                         typename A6)

#undef DORN_MISC_FUNCTION_ARITY
#undef DORN_MISC_ARGS_1
#undef DORN_MISC_ARGS_2
#undef DORN_MISC_ARGS_3
#undef DORN_MISC_ARGS_4
#undef DORN_MISC_ARGS_5
#undef DORN_MISC_ARGS_6

}  // namespace Dorn::Misc

#pragma once
// Sinks made from functions: a callable, or a member function bound to its
// object, as the last stage of a pipeline.

#include <utility>

#include "pipeline/stage.h"

namespace pipeline {
/**
 * A sink whose put(item) returns function(item). F is any callable taking
 * T* and returning something convertible to bool: a lambda, a
 * std::function, or a MemberFunctionCall. The adapter owns the function
 * object and nothing else; prepare, finish and set do nothing.
 */
template <class F, class T>
class FunctionToSinkAdapter : public Sink<T> {
 public:
  explicit FunctionToSinkAdapter(F function) : function(std::move(function)) {}

  bool put(T* item) override { return function(item); }

 protected:
  F function;
};

/**
 * A member function bound to its object (not owned); virtual member
 * functions dispatch through the object as usual.
 */
template <class C, class T>
struct MemberFunctionCall {
  C* object;
  bool (C::*method)(T*);

  bool operator()(T* item) const { return (object->*method)(item); }
};

/** A new sink calling `function` (owned by the caller, e.g. a collection). */
template <class T, class F>
FunctionToSinkAdapter<F, T>* makeFunctionSink(F function) {
  return new FunctionToSinkAdapter<F, T>(std::move(function));
}

/** A new sink calling object->method(item). */
template <class T, class C>
FunctionToSinkAdapter<MemberFunctionCall<C, T>, T>* makeMemberSink(C* object, bool (C::*method)(T*)) {
  return new FunctionToSinkAdapter<MemberFunctionCall<C, T>, T>(MemberFunctionCall<C, T>{object, method});
}
}  // namespace pipeline

#ifndef USTASK_H
#define USTASK_H

#include "USLeanList.h"

#include <cstddef>
#include <cstdint>
#include <new>

class USTaskThread;

// Background work: Execute runs on a task thread, Publish on the main thread
// when the task thread publishes (or on the worker for PRIORITY_IMMEDIATE).
// The owner must not touch a task between Start and Publish.
class USTaskBase {
  friend class USTaskThread;

 public:
  enum {
    PRIORITY_IMMEDIATE = 0,
    PRIORITY_HIGH = 1,
    PRIORITY_LOW = 2,
  };

  USTaskBase() = default;
  USTaskBase(const USTaskBase&) = delete;
  USTaskBase& operator=(const USTaskBase&) = delete;
  virtual ~USTaskBase() = default;

  virtual void Execute() = 0;
  virtual void Publish() {}

  // Hands the task to its task thread; a task without one is a fatal assertion.
  void Start();

  USTaskThread* GetThread() const { return mThread; }
  void SetThread(USTaskThread* thread) { mThread = thread; }
  uint32_t GetPriority() const { return mPriority; }
  void SetPriority(uint32_t priority) { mPriority = priority; }

 private:
  USTaskThread* mThread = nullptr;
  uint32_t mPriority = PRIORITY_HIGH;
  // Lists the task on its task thread from Start to Publish, so that pushing allocates nothing.
  USLeanLink mLink{this};
};

template <typename T>
class USFunctor {
 public:
  virtual ~USFunctor() = default;
  virtual void Call(T* task) = 0;
};

template <typename T, typename Target>
class USDelegate : public USFunctor<T> {
 public:
  typedef void (Target::*Method)(T* task);

  USDelegate(Target* target, Method method) : mTarget(target), mMethod(method) {}
  void Call(T* task) override { (mTarget->*mMethod)(task); }

 private:
  Target* mTarget;
  Method mMethod;
};

// A one-shot task of type T (derived from USTask<T>, created with new): Publish
// calls its completion delegate, if any, and then deletes the task.
template <typename T>
class USTask : public USTaskBase {
 public:
  USTask() = default;
  ~USTask() override { RetireFunctor(); }

  template <typename Target>
  void SetDelegate(Target* target, void (Target::*method)(T* task)) {
    static_assert(sizeof(USDelegate<T, Target>) <= sizeof(mDelegateRoom), "delegate does not fit its room");
    RetireFunctor();
    mFunctor = new (mDelegateRoom) USDelegate<T, Target>(target, method);
  }

  void Publish() override {
    if (mFunctor) mFunctor->Call(static_cast<T*>(this));
    delete this;
  }

 private:
  struct AnyTarget {};

  void RetireFunctor() {
    if (mFunctor) mFunctor->~USFunctor<T>();
    mFunctor = nullptr;
  }

  USFunctor<T>* mFunctor = nullptr;
  alignas(std::max_align_t) unsigned char mDelegateRoom[sizeof(USDelegate<T, AnyTarget>)];
};

#endif

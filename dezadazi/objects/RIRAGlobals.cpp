/*
 * Keeps the process's contexts and tracks which one is current. Each context is a registry of
 * singletons indexed by class id, plus finalizers to notify when it goes. Singleton lookup,
 * creation and finalizer registration go through the current context.
 */
#include "RIRAGlobals.h"

std::set<RIRAGlobals*>* RIRAGlobalsMgr::sContexts = nullptr;
RIRAGlobals* RIRAGlobalsMgr::sCurrent = nullptr;

uint32_t RIRAGlobalIDBase::NextID() {
  static uint32_t sCounter = 0;
  return sCounter++;
}

RIRAGlobalsFinalizer::RIRAGlobalsFinalizer() {
  RIRAGlobals* globals = RIRAGlobalsMgr::Get();
  ZL_ASSERT_MSG(globals, "globals");
  mNext = globals->mFinalizers;
  globals->mFinalizers = this;
}

RIRAGlobalsFinalizer::~RIRAGlobalsFinalizer() {
  RIRAGlobals* globals = RIRAGlobalsMgr::Get();
  ZL_ASSERT_MSG(globals, "globals");
  RIRAGlobalsFinalizer* rest = globals->mFinalizers;
  globals->mFinalizers = nullptr;
  while (rest) {
    RIRAGlobalsFinalizer* next = rest->mNext;
    // Survivors are prepended again, which reverses their order: A, B, C with B removed becomes C,
    // A.
    if (rest != this) {
      rest->mNext = globals->mFinalizers;
      globals->mFinalizers = rest;
    }
    rest = next;
  }
}

void RIRAGlobals::Store(uint32_t id, RIRAObject* object, void* ptr) {
  // Grows the array to the next multiple of 32 above id: id 0 gives 32, id 31 gives 64, and id 40
  // gives 64.
  uint32_t wanted = ((id + 1) & ~31u) + 32;
  if (mGlobals.Size() < wanted) mGlobals.Grow(wanted, RIRAGlobalPair());
  mGlobals[id].mObject = object;
  mGlobals[id].mPtr = ptr;
}

RIRAGlobals::~RIRAGlobals() {
  for (RIRAGlobalsFinalizer* finalizer = mFinalizers; finalizer; finalizer = finalizer->mNext) {
    finalizer->OnGlobalsFinalize();
  }
  mFinalizers = nullptr;
  for (uint32_t i = mGlobals.Size(); i-- > 0;) {
    RIRAObject* object = mGlobals[i].mObject;
    // Slots are emptied from the highest id down, each one before its Release, so a GetPtr made
    // during that release finds null.
    mGlobals[i] = RIRAGlobalPair();
    if (object) object->Release();
  }
}

RIRAGlobals* RIRAGlobalsMgr::Create() {
  if (!sContexts) sContexts = new std::set<RIRAGlobals*>();
  auto* globals = new RIRAGlobals();
  sContexts->insert(globals);
  sCurrent = globals;
  return globals;
}

void RIRAGlobalsMgr::Delete(RIRAGlobals* globals) {
  if (sContexts && sContexts->erase(globals)) {
    RIRAGlobals* previous = sCurrent;
    // The dying context is made current during its destructor, so its finalizers and releases see
    // it. Afterwards the previous context returns, or null if it was the one deleted.
    sCurrent = globals;
    delete globals;
    sCurrent = previous == globals ? nullptr : previous;
  } else if (sCurrent == globals) {
    sCurrent = nullptr;
  }
}

void RIRAGlobalsMgr::Finalize() {
  if (sContexts) {
    for (RIRAGlobals* globals : *sContexts) {
      sCurrent = globals;
      delete globals;
    }
    delete sContexts;
    sContexts = nullptr;
  }
  sCurrent = nullptr;
}

RIRAGlobals* RIRAGlobalsMgr::Set(RIRAGlobals* globals) {
  sCurrent = globals;
  return globals;
}
